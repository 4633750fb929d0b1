// Strict JSON reading with the exact syntax messages and positions that clients of the MCP
// server and of the host's `/api` see. nlohmann builds and holds the values; its own parser is
// not used because its messages and positions differ from ours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "base/byte_scan.h"

namespace qv::json {

using Value = nlohmann::ordered_json;

// Where the reader stood: line from 1, column = bytes of that line read so far.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};

// A refusal of the reader: its message and, for syntax faults, where it was noticed.
struct ReadError {
  std::string message;  // e.g. "expected value", "missing field `op`"
  Position at;

  // "<message> at line <l> column <c>"
  std::string text() const;
};

// A byte that stands in a JSON string as it is: no quote, backslash or control character.
inline bool plain_in_string(char c) { return c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20; }
// The end of the run of such bytes in `text` that starts at `from`.
inline std::size_t plain_run_end(std::string_view text, std::size_t from) {
  return bytes::find_first(
      text, from,
      [](std::uint64_t w) { return bytes::any_equal(w, '"') | bytes::any_equal(w, '\\') | bytes::any_below(w, 0x20); },
      [](char c) { return !plain_in_string(c); });
}

// Arrays and objects may nest this deep; the outermost value is the first level.
inline constexpr int kMaxDepth = 127;

// A reader over one JSON text. It reads values into `Value`s: objects keep their member order,
// and a repeated key keeps its first place and takes the last value. Numbers keep their kind:
// a non-negative integer that fits 64 bits is unsigned, a negative one that fits is signed,
// every other number (fraction, exponent, too large) is floating point.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Reads one whole value at the current place (whitespace first).
  std::expected<Value, ReadError> value();
  // After the top-level value: only whitespace may follow ("trailing characters").
  std::expected<void, ReadError> end();

  // Member-by-member reading of an outermost object or array, for readers whose refusals
  // depend on the order of keys (a tag that may stand anywhere, a field given twice).
  // `members` calls `on_member` after each key is read; the callback then reads the value with
  // `colon()` and `nested_value()`, or refuses. `elements` calls `on_element` before each
  // element; the callback reads it with `nested_value()` or refuses. Both consume the closing
  // bracket once every member was read.
  using MemberFn = std::function<std::expected<void, ReadError>(std::string key)>;
  using ElementFn = std::function<std::expected<void, ReadError>(std::size_t index)>;
  std::expected<void, ReadError> members(const MemberFn& on_member);
  std::expected<void, ReadError> elements(const ElementFn& on_element);
  std::expected<void, ReadError> colon();
  std::expected<Value, ReadError> nested_value() { return any(1); }
  // Checks a nested value as nested_value() reads it, refusing the same texts the same way,
  // without building it: its text as it stands, from its first byte to its last.
  std::expected<std::string_view, ReadError> nested_text();
  int peek() { return skip_whitespace(); }  // the next byte after whitespace, or -1
  std::size_t offset() const { return index_; }

  // Position after the last byte read, and one byte further (the byte looked at).
  Position position() const { return position_of(index_); }
  Position peek_position() const { return position_of(std::min(text_.size(), index_ + 1)); }

  // A refusal noticed at the current position, or just after the byte looked at.
  ReadError error(std::string message) const { return {std::move(message), position()}; }
  ReadError peek_error(std::string message) const { return {std::move(message), peek_position()}; }

 private:
  // With `keep` false the value is checked, not built: null (a string: empty) in its place.
  std::expected<Value, ReadError> any(int depth, bool keep = true);
  std::expected<Value, ReadError> array(int depth, bool keep);
  std::expected<Value, ReadError> object(int depth, bool keep);
  std::expected<void, ReadError> member_loop(const MemberFn& on_member);
  std::expected<void, ReadError> element_loop(const ElementFn& on_element);
  std::expected<std::string, ReadError> string(bool keep = true);
  std::expected<void, ReadError> escape(std::string* out);  // null: checked only
  std::expected<std::uint16_t, ReadError> hex4();
  std::expected<Value, ReadError> number(bool positive);
  std::expected<Value, ReadError> number_tail(bool positive, std::uint64_t significand,
                                              bool overflow, std::size_t start);
  std::expected<Value, ReadError> ident(std::string_view rest, Value v);
  int skip_whitespace();  // the next byte, or -1 at the end
  Position position_of(std::size_t i) const;

  std::string_view text_;
  std::size_t index_ = 0;
};

// Reads a whole JSON text: one value, surrounded only by whitespace.
std::expected<Value, ReadError> parse(std::string_view text);

}  // namespace qv::json
