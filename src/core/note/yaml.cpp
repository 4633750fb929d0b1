// YAML reading over libfyaml. libfyaml builds the node tree and refuses repeated keys; the
// typing of plain scalars by the YAML 1.2 core schema and the rendering of numbers are ours,
// because the node tree only carries scalar text and style.
#include "core/note/yaml.h"

#include <libfyaml.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/utf8.h"

namespace qv::yaml {
namespace {

constexpr std::string_view kCoreTag = "tag:yaml.org,2002:";

struct DiagDeleter {
  // Destroying, not only releasing, frees the errors it collected.
  void operator()(fy_diag* d) const { fy_diag_destroy(d); }
};
struct ParserDeleter {
  void operator()(fy_parser* p) const { fy_parser_destroy(p); }
};
using DiagPtr = std::unique_ptr<fy_diag, DiagDeleter>;
using ParserPtr = std::unique_ptr<fy_parser, ParserDeleter>;

// A document loaded by a parser; it must be released through that parser.
class Document {
 public:
  Document(fy_parser* parser, fy_document* doc) : parser_(parser), doc_(doc) {}
  ~Document() {
    if (doc_) fy_parse_document_destroy(parser_, doc_);
  }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  fy_document* get() const { return doc_; }

 private:
  fy_parser* parser_;
  fy_document* doc_;
};

bool is_null(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

std::optional<bool> as_bool(std::string_view s) {
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  return std::nullopt;
}

bool all_digits(std::string_view s, int base) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
              : base == 8 ? (c >= '0' && c <= '7')
                          : (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// The core schema's integer forms, rendered in plain decimal. A decimal integer beyond 64 bits
// is left to the float rule, as a number it still is.
std::optional<std::string> as_integer(std::string_view s) {
  std::string_view digits = s;
  int base = 10;
  bool negative = false;
  if (s.starts_with("0x")) {
    digits = s.substr(2), base = 16;
  } else if (s.starts_with("0o")) {
    digits = s.substr(2), base = 8;
  } else if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    digits = s.substr(1);
  }
  if (!all_digits(digits, base)) return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (!negative || magnitude == 0) return fmt::format("{}", magnitude);
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
  return fmt::format("-{}", magnitude);
}

// Shortest decimal that reads back as the same double, written as a float always is: with a
// fraction or an exponent ("1.0", "1e20", "1.5e-7").
std::string render_float(double v) {
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v < 0 ? "-.inf" : ".inf";
  std::string s = fmt::format("{}", v);
  auto e = s.find('e');
  if (e == std::string::npos) {
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  std::string mantissa = s.substr(0, e);
  std::string_view exp = std::string_view(s).substr(e + 1);
  bool neg = !exp.empty() && exp[0] == '-';
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) exp.remove_prefix(1);
  while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
  return mantissa + "e" + (neg ? "-" : "") + std::string(exp);
}

std::optional<std::string> as_float(std::string_view s) {
  std::string_view rest = s;
  bool negative = false;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest == ".inf" || rest == ".Inf" || rest == ".INF") return negative ? "-.inf" : ".inf";
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return ".nan";
  // [0-9]+ ( . [0-9]* )? | . [0-9]+, then an optional exponent.
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++int_digits;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return std::nullopt;
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '-' || rest[i] == '+')) ++i;
    std::size_t exp_digits = 0;
    while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != rest.size()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
  if (end != rest.data() + rest.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity and underflow as zero, as the value nearest to the text.
    bool tiny = rest.find_first_of("123456789") == std::string_view::npos ||
                rest.find("e-") != std::string_view::npos || rest.find("E-") != std::string_view::npos;
    v = tiny ? 0.0 : HUGE_VAL;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return render_float(negative ? -v : v);
}

Value scalar(Value::Kind kind, std::string text) {
  Value v;
  v.kind = kind;
  v.text = std::move(text);
  return v;
}


// A scalar with an explicit core tag; a text that does not fit its tag, and every other tag,
// leave the value tagged (it then has no text).
Value tagged_scalar(std::string_view tag, std::string_view s) {
  Value tagged = scalar(Value::Kind::tagged, std::string(tag));
  if (tag == "!") return scalar(Value::Kind::string, std::string(s));
  if (!tag.starts_with(kCoreTag)) return tagged;
  std::string_view name = tag.substr(kCoreTag.size());
  if (name == "str") return scalar(Value::Kind::string, std::string(s));
  if (name == "null") return is_null(s) ? Value{} : tagged;
  if (name == "bool") {
    auto b = as_bool(s);
    return b ? scalar(Value::Kind::boolean, *b ? "true" : "false") : tagged;
  }
  if (name == "int") {
    auto i = as_integer(s);
    return i ? scalar(Value::Kind::integer, std::move(*i)) : tagged;
  }
  if (name == "float") {
    if (auto i = as_integer(s)) {
      auto f = as_float(*i);
      return scalar(Value::Kind::floating, f ? *f : *i);
    }
    auto f = as_float(s);
    return f ? scalar(Value::Kind::floating, std::move(*f)) : tagged;
  }
  return tagged;
}

// The value of a single-quoted scalar from its text between the quotes: "''" is a quote, and a
// line break folds as in every flow scalar (the white space around it goes; a break becomes a
// space, or a line feed for each blank line after it). libfyaml 0.7 reads runs of doubled quotes
// wrongly ("'a''''b'" comes back as "a'''"), and loses a work buffer each time.
std::string single_quoted(std::string_view raw) {
  constexpr std::string_view kWhite = " \t";
  std::string out;
  std::size_t blank_lines = 0;
  for (std::size_t pos = 0, n = 0;; ++n) {
    const std::size_t end = raw.find_first_of("\r\n", pos);
    const bool last = end == std::string_view::npos;
    std::string_view line = raw.substr(pos, last ? std::string_view::npos : end - pos);
    if (n > 0) line.remove_prefix(std::min(line.size(), line.find_first_not_of(kWhite)));
    if (!last) line = line.substr(0, line.find_last_not_of(kWhite) + 1);
    if (n > 0 && line.empty() && !last) {
      ++blank_lines;
    } else {
      if (n > 0) out.append(std::max<std::size_t>(blank_lines, 1), blank_lines == 0 ? ' ' : '\n');
      blank_lines = 0;
      for (std::size_t i = 0; i < line.size(); ++i) {
        out.push_back(line[i]);
        if (line[i] == '\'') ++i;  // the second quote of a pair
      }
    }
    if (last) break;
    pos = end + (raw.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return out;
}

// A scalar's text; `input` is the text the parser read, which the marks of its tokens point into.
std::string scalar_text(fy_node* node, std::string_view input) {
  fy_token* token = fy_node_get_scalar_token(node);
  if (token != nullptr && fy_token_scalar_style(token) == FYSS_SINGLE_QUOTED) {
    const fy_mark* start = fy_token_start_mark(token);
    const fy_mark* end = fy_token_end_mark(token);
    if (start && end && start->input_pos <= end->input_pos && end->input_pos <= input.size()) {
      return single_quoted(input.substr(start->input_pos, end->input_pos - start->input_pos));
    }
  }
  std::size_t len = 0;
  const char* p = fy_node_get_scalar(node, &len);
  return p ? std::string(p, len) : std::string();
}

Value convert(fy_node* node, std::string_view input) {
  if (node == nullptr) return {};
  std::size_t tag_len = 0;
  const char* tag_ptr = fy_node_get_tag(node, &tag_len);
  std::string_view tag = tag_ptr ? std::string_view(tag_ptr, tag_len) : std::string_view();
  switch (fy_node_get_type(node)) {
    case FYNT_SCALAR: {
      std::string s = scalar_text(node, input);
      if (!tag.empty()) return tagged_scalar(tag, s);
      if (fy_node_get_style(node) == FYNS_PLAIN) return plain_scalar(s);
      return scalar(Value::Kind::string, std::move(s));
    }
    case FYNT_SEQUENCE: {
      if (!tag.empty() && tag != "!" && tag != std::string(kCoreTag) + "seq") {
        return scalar(Value::Kind::tagged, std::string(tag));
      }
      Value v;
      v.kind = Value::Kind::sequence;
      void* it = nullptr;
      while (fy_node* item = fy_node_sequence_iterate(node, &it)) v.items.push_back(convert(item, input));
      return v;
    }
    case FYNT_MAPPING: {
      if (!tag.empty() && tag != "!" && tag != std::string(kCoreTag) + "map") {
        return scalar(Value::Kind::tagged, std::string(tag));
      }
      Value v;
      v.kind = Value::Kind::mapping;
      void* it = nullptr;
      while (fy_node_pair* pair = fy_node_mapping_iterate(node, &it)) {
        v.entries.push_back({convert(fy_node_pair_key(pair), input), convert(fy_node_pair_value(pair), input)});
      }
      return v;
    }
  }
  return {};
}

// What libfyaml writes besides the errors it collects: errors that are at no token, as
// "<input>:LINE:COLUMN: error: MESSAGE".
void capture(fy_diag*, void* user, const char* buf, std::size_t len) {
  static_cast<std::string*>(user)->append(buf, len);
}

// The first error: the first one collected (errors at a token are collected rather than written,
// since writing one also draws its source line, which libfyaml 0.7 does past the end of its
// buffer for a long line with tabs), else the first one of the report.
std::string first_error(fy_diag* diag, std::string_view report) {
  void* it = nullptr;
  if (const fy_diag_error* e = fy_diag_errors_iterate(diag, &it)) {
    std::string_view message = e->msg ? e->msg : "invalid YAML";
    if (e->line <= 0 || e->column <= 0) return std::string(message);
    return fmt::format("{} at line {} column {}", message, e->line, e->column);
  }
  constexpr std::string_view kMarker = ": error: ";
  auto at = report.find(kMarker);
  if (at == std::string_view::npos) return "invalid YAML";
  std::string_view message = report.substr(at + kMarker.size());
  message = message.substr(0, message.find('\n'));
  // The position is the last two ":"-separated numbers before the marker.
  std::string_view head = report.substr(0, at);
  auto colon2 = head.rfind(':');
  auto colon1 = colon2 == std::string_view::npos || colon2 == 0 ? std::string_view::npos : head.rfind(':', colon2 - 1);
  if (colon1 == std::string_view::npos) return std::string(message);
  return fmt::format("{} at line {} column {}", message, head.substr(colon1 + 1, colon2 - colon1 - 1),
                     head.substr(colon2 + 1));
}

// Whether `text` has only characters that mean nothing to YAML inside a one-line scalar: no
// control characters, tabs or "#" (a comment after a space), and none of the Unicode line or
// white space characters and the byte-order mark, which readers of other YAML versions break at.
bool inert_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F || b == '#') return false;
      ++i;
      continue;
    }
    const auto [ch, len] = unicode::decode_at(text, i);
    if (unicode::is_white_space(ch) || ch == 0xFEFF) return false;
    i += len;
  }
  return true;
}

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A plain scalar of one line in block context: it starts with no indicator, and no ": " or
// ending ":" makes it a key and no space ends it.
bool simple_plain(std::string_view s) {
  if (s.empty() || !inert_text(s) || s.back() == ' ' || s.back() == ':') return false;
  if (s.find(": ") != std::string_view::npos) return false;
  constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  if (kIndicators.find(s.front()) == std::string_view::npos) return true;
  return s.front() == '-' && s.size() > 1 && s[1] != ' ';
}

// A plain item of a one-line flow list: a word of letters, digits and "_./+-" that starts with
// a letter, a digit or "_".
bool simple_flow_item(std::string_view s) {
  if (s.empty() || !inert_text(s)) return false;
  if (!ascii_alnum(s.front()) && s.front() != '_' && static_cast<unsigned char>(s.front()) < 0x80) return false;
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x80 && !ascii_alnum(c) && std::string_view("_./+-").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The value after "key: " when it is one of the simple forms.
std::optional<Value> simple_value(std::string_view s) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return std::nullopt;
  if (s.front() == '"' || s.front() == '\'') {
    // Quoted without escapes: the text between the quotes as it is.
    const char quote = s.front();
    if (s.size() < 2 || s.back() != quote) return std::nullopt;
    const std::string_view inner = s.substr(1, s.size() - 2);
    if (inner.find(quote) != std::string_view::npos || inner.find('\\') != std::string_view::npos) return std::nullopt;
    if (!inert_text(inner)) return std::nullopt;
    return scalar(Value::Kind::string, std::string(inner));
  }
  if (s.front() == '[') {
    if (s.back() != ']') return std::nullopt;
    Value list;
    list.kind = Value::Kind::sequence;
    std::string_view inner = s.substr(1, s.size() - 2);
    while (!inner.empty()) {
      const auto comma = inner.find(',');
      std::string_view item = inner.substr(0, comma);
      while (item.starts_with(' ')) item.remove_prefix(1);
      while (item.ends_with(' ')) item.remove_suffix(1);
      if (!simple_flow_item(item)) return std::nullopt;
      list.items.push_back(plain_scalar(item));
      if (comma == std::string_view::npos) break;
      inner.remove_prefix(comma + 1);
      if (inner.empty()) return std::nullopt;  // a trailing comma
    }
    return list;
  }
  if (!simple_plain(s)) return std::nullopt;
  return plain_scalar(s);
}

// The front matter most notes have, read without the library: lines "key: value" (or "key:")
// with a word for a key and, as the value, a plain scalar of one line, a quoted one without
// escapes or a flow list of words; blank lines between them. Anything else, or anything in
// doubt (a repeated key), is none and left to the library, which reads these lines alike.
std::optional<Value> simple_mapping(std::string_view text) {
  Value map;
  map.kind = Value::Kind::mapping;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto nl = text.find('\n', pos);
    const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 64) return std::nullopt;
    const std::string_view key = line.substr(0, colon);
    if (!std::all_of(key.begin(), key.end(), [](char c) { return ascii_alnum(c) || c == '_'; })) return std::nullopt;
    Value key_value = plain_scalar(key);
    if (key_value.kind != Value::Kind::string || map.find(key)) return std::nullopt;
    std::string_view rest = line.substr(colon + 1);
    Value value;
    if (!rest.empty()) {
      if (rest.front() != ' ') return std::nullopt;
      auto simple = simple_value(rest.substr(1));
      if (!simple) return std::nullopt;
      value = std::move(*simple);
    }
    map.entries.push_back({std::move(key_value), std::move(value)});
  }
  if (map.entries.empty()) return std::nullopt;
  return map;
}

bool blank_or_break(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// libfyaml 0.7 records a key twice as free when, while an explicit ("? ") key is pending, a
// value indicator is followed by white space holding a tab and then a block indicator: the
// parser reports the tab and then corrupts its heap when it is destroyed. Such text never
// reaches the library; it is refused here with the library's own message. Any "?" that could be
// an explicit key counts as pending, which refuses a few texts the library would read, all of
// them with a tab where YAML readers disagree anyway. Gives the tab's position.
std::optional<std::pair<std::size_t, std::size_t>> tab_before_block_indicator(std::string_view text) {
  bool explicit_key = false;
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line, line_start = i + 1;
    } else if (c == '?') {
      explicit_key = explicit_key || i + 1 == text.size() || blank_or_break(text[i + 1]);
    } else if (c == ':' && explicit_key) {
      std::size_t j = i + 1, tab = std::string_view::npos;
      for (; j < text.size() && (text[j] == ' ' || text[j] == '\t'); ++j) {
        if (text[j] == '\t' && tab == std::string_view::npos) tab = j;
      }
      if (tab == std::string_view::npos || j == text.size()) continue;
      const bool indicator = std::string_view("?:|>").find(text[j]) != std::string_view::npos ||
                             (text[j] == '-' && (j + 1 == text.size() || blank_or_break(text[j + 1]) ||
                                                 static_cast<unsigned char>(text[j + 1]) >= 0x80));
      if (indicator) return std::pair{line, unicode::char_count(text.substr(line_start, tab - line_start)) + 1};
    }
  }
  return std::nullopt;
}

// How large a document is once its aliases are replaced by the nodes they name: one for each
// node and one for each byte of a scalar as written, so that both a flood of small nodes and a long text
// repeated count. Aliases make the expansion grow exponentially with the text ("a: &a [x, x]",
// "b: &b [*a, *a]", ...; nine levels in 500 bytes name a billion nodes), so it is measured on the
// parsed tree, where each anchored node's size is worked out once, before anything is expanded.
// Sizes saturate at `cap`.
class Expansion {
 public:
  explicit Expansion(std::uint64_t cap) : cap_(cap) {}

  // The size with every alias counted as one node, as written.
  std::uint64_t written(fy_node* node) { return size(node, false); }
  // The size with every alias replaced by its node.
  std::uint64_t expanded(fy_node* node) { return size(node, true); }

 private:
  static constexpr std::uint64_t kBusy = UINT64_MAX;

  std::uint64_t add(std::uint64_t a, std::uint64_t b) const { return std::min(cap_, a + std::min(b, cap_)); }

  // The length of a scalar as written, which its text never exceeds. (Asking the library for
  // the text of a single-quoted scalar would lose a buffer, see single_quoted.)
  static std::uint64_t written_length(fy_node* node) {
    fy_token* token = fy_node_get_scalar_token(node);
    const fy_mark* start = token ? fy_token_start_mark(token) : nullptr;
    const fy_mark* end = token ? fy_token_end_mark(token) : nullptr;
    if (!start || !end || end->input_pos < start->input_pos) return 0;
    return end->input_pos - start->input_pos;
  }

  std::uint64_t size(fy_node* node, bool follow) {
    if (node == nullptr) return 1;
    if (fy_node_is_alias(node)) {
      // An alias that names nothing, or a node that holds it, is the library's error to report.
      fy_node* target = follow ? fy_node_resolve_alias(node) : nullptr;
      if (target == nullptr) return 1;
      auto [at, fresh] = sizes_.try_emplace(target, kBusy);
      if (fresh) at->second = contents(target, follow);
      return at->second == kBusy ? 1 : at->second;
    }
    return contents(node, follow);
  }

  std::uint64_t contents(fy_node* node, bool follow) {
    std::uint64_t total = 1;
    void* it = nullptr;
    switch (fy_node_get_type(node)) {
      case FYNT_SCALAR:
        return add(total, written_length(node));
      case FYNT_SEQUENCE:
        while (fy_node* item = fy_node_sequence_iterate(node, &it)) {
          total = add(total, size(item, follow));
          if (total == cap_) break;
        }
        return total;
      case FYNT_MAPPING:
        while (fy_node_pair* pair = fy_node_mapping_iterate(node, &it)) {
          total = add(add(total, size(fy_node_pair_key(pair), follow)), size(fy_node_pair_value(pair), follow));
          if (total == cap_) break;
        }
        return total;
    }
    return total;
  }

  std::uint64_t cap_;
  std::unordered_map<fy_node*, std::uint64_t> sizes_;
};

}  // namespace

bool printable(char32_t ch) {
  if (ch == 0x09 || ch == 0x0A || ch == 0x0D || ch == 0x85) return true;
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return false;
  if (ch >= 0xD800 && ch <= 0xDFFF) return false;
  return ch != 0xFFFE && ch != 0xFFFF && ch <= 0x10FFFF;
}

Value plain_scalar(std::string_view s) {
  if (is_null(s)) return {};
  if (auto b = as_bool(s)) return scalar(Value::Kind::boolean, *b ? "true" : "false");
  if (auto i = as_integer(s)) return scalar(Value::Kind::integer, std::move(*i));
  if (auto f = as_float(s)) return scalar(Value::Kind::floating, std::move(*f));
  return scalar(Value::Kind::string, std::string(s));
}

bool Value::operator==(const Value& other) const {
  return kind == other.kind && text == other.text && items == other.items && entries == other.entries;
}

const Value* Value::find(std::string_view key) const {
  for (const Entry& e : entries) {
    if (e.key.kind == Kind::string && e.key.text == key) return &e.value;
  }
  return nullptr;
}

Result<Value> read_document(std::string_view text, std::string_view path) {
  if (!utf8::valid(text)) return fail(CoreError::io(IoKind::invalid_data, "stream did not contain valid UTF-8"));

  // libfyaml lets control characters through, and stops reading at a NUL; YAML refuses them.
  for (std::size_t pos = 0, line = 1, column = 1; pos < text.size(); ++column) {
    auto [ch, len] = unicode::decode_at(text, pos);
    if (!printable(ch)) {
      return fail(CoreError::frontmatter(
          std::string(path), fmt::format("invalid character U+{:04X} at line {} column {}",
                                         static_cast<std::uint32_t>(ch), line, column)));
    }
    if (ch == '\n') line++, column = 0;
    pos += len;
  }

  if (auto simple = simple_mapping(text)) return std::move(*simple);

  if (auto tab = tab_before_block_indicator(text)) {
    return fail(CoreError::frontmatter(
        std::string(path), fmt::format("cannot use tab for indentation of block entry at line {} column {}",
                                       tab->first, tab->second)));
  }

  std::string report;
  fy_diag_cfg diag_cfg;
  fy_diag_cfg_default(&diag_cfg);
  diag_cfg.fp = nullptr;
  diag_cfg.output_fn = capture;
  diag_cfg.user = &report;
  diag_cfg.colorize = false;
  diag_cfg.level = FYET_ERROR;
  DiagPtr diag(fy_diag_create(&diag_cfg));
  if (!diag) return fail(CoreError::io(IoKind::other, "cannot create the YAML reader"));
  fy_diag_set_collect_errors(diag.get(), true);

  fy_parse_cfg cfg{};
  // Aliases are resolved only once their expansion is known to stay within bounds.
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DEFAULT_VERSION_1_2 | FYPCF_JSON_NONE);
  cfg.diag = diag.get();
  ParserPtr parser(fy_parser_create(&cfg));
  if (!parser) return fail(CoreError::io(IoKind::other, "cannot create the YAML reader"));
  // An empty string would give the parser a null pointer; the document is empty then anyway.
  if (text.empty()) return Value{};
  if (fy_parser_set_string(parser.get(), text.data(), text.size()) != 0) {
    return fail(CoreError::io(IoKind::other, "cannot create the YAML reader"));
  }

  // Some errors (an unknown alias) only show as a record or in the report, not in the error flag.
  auto failed = [&] {
    void* it = nullptr;
    return fy_diag_got_error(diag.get()) || fy_parser_get_stream_error(parser.get()) || !report.empty() ||
           fy_diag_errors_iterate(diag.get(), &it) != nullptr;
  };
  auto refuse = [&] { return fail(CoreError::frontmatter(std::string(path), first_error(diag.get(), report))); };
  Document doc(parser.get(), fy_parse_load_document(parser.get()));
  if (failed()) return refuse();
  if (!doc.get()) return Value{};
  {
    fy_node* top = fy_document_root(doc.get());
    const std::uint64_t limit = std::max<std::uint64_t>(EXPANSION_FACTOR * Expansion(UINT64_MAX).written(top),
                                                        EXPANSION_FLOOR);
    if (Expansion(limit + 1).expanded(top) > limit) {
      return fail(CoreError::frontmatter(
          std::string(path), fmt::format("its aliases make it more than {} times as large as written", EXPANSION_FACTOR)));
    }
  }
  if (fy_document_resolve(doc.get()) != 0 || failed()) return refuse();
  Value root = convert(fy_document_root(doc.get()), text);

  Document second(parser.get(), fy_parse_load_document(parser.get()));
  if (second.get()) {
    return fail(CoreError::frontmatter(std::string(path), "more than one document"));
  }
  if (failed()) return refuse();
  return root;
}

}  // namespace qv::yaml
