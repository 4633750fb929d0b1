// The reader follows the grammar of RFC 8259 byte by byte. Each refusal names what was expected
// and where: a fault in a byte already read is placed after it, a fault in a byte only looked at
// is placed just past that byte, so positions match what clients are told elsewhere.
#include "mcp/json_reader.h"
#include "base/utf8.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace qv::json {

namespace {

// Which text is used depends on what was awaited when the input ran out: `[1` lacks a comma or
// bracket and names the list, `[1,` lacks an element and names a value.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";

// Takes an int so that the -1 standing for the end of the text can be passed in and is simply not
// a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// An escape's character onto the string being read, when it is kept.
std::expected<void, ReadError> put(std::string* out, char c) {
  if (out) *out += c;
  return {};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The power of ten of a valid JSON number's leading digit (a rough sign of its size, enough to
// tell an overflow from an underflow).
long decimal_magnitude(std::string_view lexeme) {
  // Needs a non-empty lexeme whose grammar was already checked; only digits, point, sign and
  // exponent are told apart here.
  std::size_t i = lexeme[0] == '-' ? 1 : 0;
  long int_digits = 0, frac_zeros = 0;
  bool seen_nonzero = false;
  for (; i < lexeme.size() && is_digit(lexeme[i]); ++i) {
    if (lexeme[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_digits;
  }
  if (i < lexeme.size() && lexeme[i] == '.') {
    for (++i; i < lexeme.size() && is_digit(lexeme[i]); ++i) {
      // Only zeros ahead of the first nonzero digit count, and none do when the integer part
      // already had one.
      if (!seen_nonzero && lexeme[i] == '0') ++frac_zeros;
      else seen_nonzero = true;
    }
  }
  long exponent = 0;
  if (i < lexeme.size() && (lexeme[i] == 'e' || lexeme[i] == 'E')) {
    ++i;
    bool negative = i < lexeme.size() && lexeme[i] == '-';
    if (i < lexeme.size() && (lexeme[i] == '-' || lexeme[i] == '+')) ++i;
    for (; i < lexeme.size() && is_digit(lexeme[i]); ++i)
      exponent = std::min(exponent * 10 + (lexeme[i] - '0'), 1'000'000'000L);
    if (negative) exponent = -exponent;
  }
  // 1234 has four integer digits and gives 3; 0.00123 has two leading fraction zeros and gives -3;
  // 1e400 gives 0 + 400.
  return (int_digits > 0 ? int_digits - 1 : -(frac_zeros + 1)) + exponent;
}

}  // namespace

std::string ReadError::text() const {
  return fmt::format("{} at line {} column {}", message, at.line, at.column);
}

Position Reader::position_of(std::size_t i) const {
  Position p;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < i; ++k) {
    if (text_[k] == '\n') {
      ++p.line;
      line_start = k + 1;
    }
  }
  p.column = i - line_start;
  return p;
}

// Leaves the returned byte unread, so the caller moves past it once it is accepted. The byte is
// returned unsigned, which keeps 0x80 to 0xFF apart from the -1 for the end.
int Reader::skip_whitespace() {
  while (index_ < text_.size()) {
    char c = text_[index_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++index_;
  }
  return -1;
}

// Depth 0 means no bracket is open yet; nested values start at 1 because members() or elements()
// has already consumed the outer one.
std::expected<Value, ReadError> Reader::value() { return any(0); }

std::expected<std::string_view, ReadError> Reader::nested_text() {
  // Skipped before `start` is noted, so the result has no leading blanks; reading a value stops
  // right after its last byte, so it has no trailing ones either. The result is a view into the
  // reader's text and must not outlive it.
  skip_whitespace();
  const std::size_t start = index_;
  auto checked = any(1, false);
  if (!checked) return std::unexpected(checked.error());
  return text_.substr(start, index_ - start);
}

std::expected<void, ReadError> Reader::end() {
  if (skip_whitespace() >= 0) return std::unexpected(peek_error("trailing characters"));
  return {};
}

std::expected<Value, ReadError> Reader::any(int depth, bool keep) {
  int c = skip_whitespace();
  // The first byte alone decides the kind. Most branches consume it and hand over the rest;
  // number(true) is the exception, called with its first digit still unread, while number(false)
  // starts after the minus.
  switch (c) {
    case -1:
      return std::unexpected(peek_error(std::string(kEofValue)));
    case 'n':
      ++index_;
      return ident("ull", Value(nullptr));
    case 't':
      ++index_;
      return ident("rue", Value(true));
    case 'f':
      ++index_;
      return ident("alse", Value(false));
    case '-':
      ++index_;
      return number(false);
    case '"': {
      ++index_;
      auto s = string(keep);
      if (!s) return std::unexpected(s.error());
      return Value(std::move(*s));
    }
    case '[':
    case '{':
      // Checked before recursing, which bounds the call stack: any calls array or object, which
      // call any again. The 127th open bracket is accepted and the 128th refused.
      if (depth + 1 > kMaxDepth) return std::unexpected(peek_error("recursion limit exceeded"));
      ++index_;
      return c == '[' ? array(depth + 1, keep) : object(depth + 1, keep);
    default:
      if (is_digit(c)) return number(true);
      return std::unexpected(peek_error("expected value"));
  }
}

// Each letter is consumed before it is compared, so the fault is placed after it: `nul1` fails at
// column 4. What follows the word is left to the caller, so the x of `nullx` shows up there as an
// unexpected byte.
std::expected<Value, ReadError> Reader::ident(std::string_view rest, Value v) {
  for (char want : rest) {
    if (index_ >= text_.size()) return std::unexpected(error(std::string(kEofValue)));
    char got = text_[index_++];
    if (got != want) return std::unexpected(error("expected ident"));
  }
  return v;
}

std::expected<Value, ReadError> Reader::array(int depth, bool keep) {
  Value out = keep ? Value::array() : Value();
  // The loop handles brackets and commas; this callback only reads the element, one level deeper.
  // Without `keep` the elements are still checked in full but dropped, and null is returned.
  auto read = element_loop([&](std::size_t) -> std::expected<void, ReadError> {
    auto v = any(depth, keep);
    if (!v) return std::unexpected(v.error());
    if (keep) out.push_back(std::move(*v));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

std::expected<Value, ReadError> Reader::object(int depth, bool keep) {
  Value out = keep ? Value::object() : Value();
  // The key has been read when this runs; the colon and the value are still to be consumed here.
  auto read = member_loop([&](std::string key) -> std::expected<void, ReadError> {
    auto sep = colon();
    if (!sep) return sep;
    auto v = any(depth, keep);
    if (!v) return std::unexpected(v.error());
    // A repeated key keeps its first place and takes the last value.
    if (keep) out[key] = std::move(*v);
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

// Starts just after the opening bracket. `on_element` has to consume exactly one element, since
// the next turn expects a comma or the closing bracket where it stopped.
std::expected<void, ReadError> Reader::element_loop(const ElementFn& on_element) {
  for (std::size_t i = 0;; ++i) {
    int c = skip_whitespace();
    if (c == ']') {
      ++index_;
      return {};
    }
    if (c == -1) return std::unexpected(peek_error(std::string(kEofList)));
    if (i > 0) {
      if (c != ',') return std::unexpected(peek_error("expected `,` or `]`"));
      ++index_;
      c = skip_whitespace();
      // Without this test the bracket would go to `on_element` as if it began an element. `[1,]`
      // is refused at column 4, just past the bracket.
      if (c == ']') return std::unexpected(peek_error("trailing comma"));
      if (c == -1) return std::unexpected(peek_error(std::string(kEofValue)));
    }
    auto taken = on_element(i);
    if (!taken) return taken;
  }
}

// Starts just after the opening brace and runs like element_loop, except that it reads the key
// itself and leaves colon and value to `on_member`.
std::expected<void, ReadError> Reader::member_loop(const MemberFn& on_member) {
  bool first = true;
  for (;;) {
    int c = skip_whitespace();
    if (c == '}') {
      ++index_;
      return {};
    }
    if (c == -1) return std::unexpected(peek_error(std::string(kEofObject)));
    if (!first) {
      if (c != ',') return std::unexpected(peek_error("expected `,` or `}`"));
      ++index_;
      c = skip_whitespace();
      if (c == '}') return std::unexpected(peek_error("trailing comma"));
      if (c == -1) return std::unexpected(peek_error(std::string(kEofValue)));
    }
    first = false;
    if (c != '"') return std::unexpected(peek_error("key must be a string"));
    ++index_;
    // Keys are built even when the values are only being checked, because `on_member` receives
    // them.
    auto key = string();
    if (!key) return std::unexpected(key.error());
    auto taken = on_member(std::move(*key));
    if (!taken) return taken;
  }
}

std::expected<void, ReadError> Reader::colon() {
  int c = skip_whitespace();
  if (c == -1) return std::unexpected(peek_error(std::string(kEofObject)));
  if (c != ':') return std::unexpected(peek_error("expected `:`"));
  ++index_;
  return {};
}

// Consumes only the opening brace before handing over to the loop. On success the reader stands
// just after the closing brace, where end() can check the rest; any other first byte is refused
// without being consumed.
std::expected<void, ReadError> Reader::members(const MemberFn& on_member) {
  if (skip_whitespace() != '{') return std::unexpected(peek_error("expected `{`"));
  ++index_;
  return member_loop(on_member);
}

std::expected<void, ReadError> Reader::elements(const ElementFn& on_element) {
  if (skip_whitespace() != '[') return std::unexpected(peek_error("expected `[`"));
  ++index_;
  return element_loop(on_element);
}

// Starts just after the opening quote and consumes the closing one. With `keep` false the same
// faults are found, but the returned string stays empty.
std::expected<std::string, ReadError> Reader::string(bool keep) {
  std::string out;
  const std::size_t start = index_;
  for (;;) {
    if (index_ >= text_.size()) return std::unexpected(error(std::string(kEofString)));
    char c = text_[index_];
    if (c == '"') {
      // The text as it stands is valid UTF-8 exactly when the decoded one is: an escape is ASCII
      // and decodes to a whole character, so it neither ends nor starts a broken sequence.
      const bool valid = keep ? utf8::valid(out) : utf8::valid(text_.substr(start, index_ - start));
      // Moved past the quote before the refusal, so bad UTF-8 is reported after the whole string
      // and not at the broken byte.
      ++index_;
      if (!valid) return std::unexpected(error("invalid unicode code point"));
      return out;
    }
    if (c == '\\') {
      ++index_;
      auto e = escape(keep ? &out : nullptr);
      if (!e) return std::unexpected(e.error());
      continue;
    }
    // Raw tabs and line breaks are refused here too; they may appear in a string only as escapes.
    if (static_cast<unsigned char>(c) < 0x20) {
      ++index_;
      return std::unexpected(
          error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // The plain run up to the next quote, backslash or control character goes over at once.
    const std::size_t end = plain_run_end(text_, index_ + 1);
    // The search starts one byte further on, since the byte here has already passed the tests
    // above; so each turn advances by at least one byte.
    if (keep) out.append(text_.substr(index_, end - index_));
    index_ = end;
  }
}

std::expected<std::uint16_t, ReadError> Reader::hex4() {
  // The length is checked before the digits, so a text with fewer than four bytes left is reported
  // as ending early, at its very end, even if one of those bytes is no hex digit.
  if (index_ + 4 > text_.size()) {
    index_ = text_.size();
    return std::unexpected(error(std::string(kEofString)));
  }
  std::uint16_t n = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(text_[index_++]);
    if (h < 0) return std::unexpected(error(std::string(kInvalidEscape)));
    // Each digit shifts the earlier ones up by four bits: `00e9` gives 0xE9.
    n = static_cast<std::uint16_t>((n << 4) | h);
  }
  return n;
}

// Starts just after the backslash. The escape is consumed and checked whether or not `out` is
// given.
std::expected<void, ReadError> Reader::escape(std::string* out) {
  if (index_ >= text_.size()) return std::unexpected(error(std::string(kEofString)));
  char c = text_[index_++];
  switch (c) {
    case '"': return put(out, '"');
    case '\\': return put(out, '\\');
    case '/': return put(out, '/');
    case 'b': return put(out, '\b');
    case 'f': return put(out, '\f');
    case 'n': return put(out, '\n');
    case 'r': return put(out, '\r');
    case 't': return put(out, '\t');
    case 'u': break;
    default: return std::unexpected(error(std::string(kInvalidEscape)));
  }
  auto n = hex4();
  if (!n) return std::unexpected(n.error());
  // A trailing surrogate in first place has no partner and is refused; a leading one goes on to
  // the pair below, and every other value is a character by itself.
  if (*n >= 0xDC00 && *n <= 0xDFFF) return std::unexpected(error(std::string(kLoneSurrogate)));
  if (*n < 0xD800 || *n > 0xDBFF) {
    if (out) utf8::append(*out, *n);
    return {};
  }
  // A leading surrogate must be followed at once by the escape of a trailing one.
  for (char want : {'\\', 'u'}) {
    if (index_ >= text_.size()) return std::unexpected(error(std::string(kEofString)));
    if (text_[index_++] != want) return std::unexpected(error("unexpected end of hex escape"));
  }
  auto n2 = hex4();
  if (!n2) return std::unexpected(n2.error());
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(error(std::string(kLoneSurrogate)));
  if (out) utf8::append(*out, 0x10000 + ((static_cast<std::uint32_t>(*n - 0xD800) << 10) | (*n2 - 0xDC00)));
  return {};
}

std::expected<Value, ReadError> Reader::number(bool positive) {
  // The lexeme has to include the minus, which any() has already consumed, because the conversion
  // to double reads the sign from it.
  std::size_t start = positive ? index_ : index_ - 1;
  if (index_ >= text_.size()) return std::unexpected(error(std::string(kEofValue)));
  char c = text_[index_++];
  if (c == '0') {
    // There can be only one leading zero.
    if (index_ < text_.size() && is_digit(text_[index_]))
      return std::unexpected(peek_error(std::string(kInvalidNumber)));
    return number_tail(positive, 0, false, start);
  }
  if (!is_digit(c)) return std::unexpected(error(std::string(kInvalidNumber)));
  auto significand = static_cast<std::uint64_t>(c - '0');
  bool overflow = false;
  while (index_ < text_.size() && is_digit(text_[index_])) {
    auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. After
    // 1844674407370955161 a digit 5 still fits and a 6 does not. Once set, the flag stays, and the
    // remaining digits are consumed only for the lexeme.
    if (significand > (UINT64_MAX - digit) / 10) overflow = true;
    if (!overflow) significand = significand * 10 + digit;
    ++index_;
  }
  return number_tail(positive, significand, overflow, start);
}

// Starts after the integer digits. It checks any fraction and exponent, then builds the number
// from `significand` if it is a fitting integer, or else from the text between `start` and the
// current place.
std::expected<Value, ReadError> Reader::number_tail(bool positive, std::uint64_t significand,
                                                    bool overflow, std::size_t start) {
  auto peek = [&]() -> int {
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
  };
  bool is_float = overflow;  // an integer too large for 64 bits reads as floating point
  if (peek() == '.') {
    ++index_;
    is_float = true;
    if (!is_digit(peek())) {
      if (peek() == -1) return std::unexpected(peek_error(std::string(kEofValue)));
      return std::unexpected(peek_error(std::string(kInvalidNumber)));
    }
    while (is_digit(peek())) ++index_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++index_;
    is_float = true;
    if (peek() == '+' || peek() == '-') ++index_;
    if (index_ >= text_.size()) return std::unexpected(error(std::string(kEofValue)));
    if (!is_digit(text_[index_++])) return std::unexpected(error(std::string(kInvalidNumber)));
    while (is_digit(peek())) ++index_;
  }
  if (!is_float) {
    if (positive) return Value(significand);
    if (significand == 0) return Value(-0.0);  // "-0" has no signed-integer form
    // The limit is 2^63, the size of the lowest signed value. Subtracting from zero as unsigned
    // and then casting reaches it without signed overflow; -9223372036854775809 falls through to
    // floating point.
    if (significand <= static_cast<std::uint64_t>(INT64_MAX) + 1)
      return Value(static_cast<std::int64_t>(0 - significand));
  }
  std::string_view lexeme = text_.substr(start, index_ - start);
  double d = 0;
  auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), d);
  // from_chars gives this same code for too large and too small and leaves `d` unchanged, so the
  // text itself has to tell which: 1e400 is refused, while -1e-400 becomes -0.0.
  if (ec == std::errc::result_out_of_range) {
    // A value too small for a double reads as zero; one too large is refused.
    if (decimal_magnitude(lexeme) > 0) return std::unexpected(error("number out of range"));
    d = positive ? 0.0 : -0.0;
  } else if (ec != std::errc() || end != lexeme.data() + lexeme.size() || !std::isfinite(d)) {
    return std::unexpected(error("number out of range"));
  }
  return Value(d);
}

std::expected<Value, ReadError> parse(std::string_view text) {
  Reader r(text);
  auto v = r.value();
  if (!v) return v;
  // Run only after a value was read, so a fault inside the value is reported first. If anything
  // but whitespace follows, the finished value is dropped.
  auto e = r.end();
  if (!e) return std::unexpected(e.error());
  return v;
}

}  // namespace qv::json
