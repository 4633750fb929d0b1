/*
 * Joins pieces cut at arbitrary bytes into whole lines, checking UTF-8 only once a line is
 * complete, so a character split between pieces is no error.
 */
#include "agents/ask/line_stream.h"

#include "base/utf8.h"

namespace qv::answers {

bool LineStream::line(std::string_view text, const OnLine& on_line) {
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (!utf8::valid(text)) {
    bad_text_ = "stream did not contain valid UTF-8";
    return false;
  }
  return on_line(text);
}

bool LineStream::feed(std::string_view piece, const OnLine& on_line) {
  while (!piece.empty()) {
    const auto lf = piece.find('\n');
    if (lf == std::string_view::npos) {
      partial_.append(piece);
      return true;
    }
    bool go_on;
    if (partial_.empty()) {
      go_on = line(piece.substr(0, lf), on_line);
    } else {
      partial_.append(piece.substr(0, lf));
      // Feeding "ab" and then "c\nd" hands over "abc" here and leaves "d" in partial_.
      std::string whole = std::move(partial_);
      partial_.clear();
      go_on = line(whole, on_line);
    }
    piece.remove_prefix(lf + 1);
    if (!go_on) return false;
  }
  return true;
}

bool LineStream::finish(const OnLine& on_line) {
  // A stream that ended in a line feed gives no extra empty line.
  if (partial_.empty()) return true;
  std::string last = std::move(partial_);
  partial_.clear();
  return line(last, on_line);
}

}  // namespace qv::answers
