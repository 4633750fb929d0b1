// Cuts a byte stream that arrives in pieces into lines, the way the answer back ends read their
// streams (server-sent events, JSON lines, a program's output): a line ends at a line feed, a
// carriage return before it is dropped, and a last line without a line feed still counts. A
// line that is not UTF-8 is a read error, as for a text reader.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::answers {

class LineStream {
 public:
  // What a line handler says: go on, or stop reading.
  using OnLine = std::function<bool(std::string_view line)>;

  // Hands each complete line of `piece` (with what came before) to `on_line`; false when a
  // handler stopped, or a line was not UTF-8 (then `bad_text` is set).
  bool feed(std::string_view piece, const OnLine& on_line);
  // At the end of the stream: the last line, when the stream did not end with a line feed.
  bool finish(const OnLine& on_line);

  // Set once a line was not valid UTF-8: the read error's text.
  const std::optional<std::string>& bad_text() const { return bad_text_; }

 private:
  bool line(std::string_view text, const OnLine& on_line);
  std::string partial_;
  std::optional<std::string> bad_text_;
};

}  // namespace qv::answers
