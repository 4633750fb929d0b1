/*
 * Pulls one server's settings out of TOML text without building a whole document. Reader makes a
 * single forward pass and hands each header and key to a callback, leaves splits inline tables
 * into plain dotted keys, and codex_server keeps what lies under its own table. Because the
 * callback runs before the rest of the text has been checked, its results count only once the pass
 * has succeeded. codex_lists_server uses none of this: it compares lines, so it can answer for
 * text that Reader refuses.
 */
#include "agents/harness/codex_config.h"

#include <functional>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace qv::harness {

namespace {

using Key = std::vector<std::string>;

// The kind decides which of the other fields is filled. Other marks a value that was passed over,
// and its text is not kept.
struct TomlValue {
  enum class Kind { String, Array, Table, Other };
  Kind kind = Kind::Other;
  std::string text;                                    // String
  std::vector<TomlValue> items;                        // Array
  std::vector<std::pair<Key, TomlValue>> members;      // Table (inline), by dotted key
};

// Nesting deeper than any configuration needs is refused rather than followed.
constexpr int kDepthLimit = 32;

// One pass over the text: every table header (with no value) and every key with its value,
// under the full dotted key, and whether it lies in an element of an array of tables. False at
// the first thing outside the TOML read here.
class Reader {
 public:
  using Found = std::function<void(const Key&, const TomlValue*, bool in_array)>;

  // Only a view is held, so the text must outlive the Reader. The position is never reset, so a
  // Reader serves for one read.
  explicit Reader(std::string_view text) : s_(text) {}

  bool read(const Found& found) {
    Key table;
    bool in_array = false;
    for (;;) {
      space();
      if (at_end()) return true;
      if (peek() == '[') {
        const bool array_table = peek(1) == '[';
        i_ += array_table ? 2 : 1;
        blanks();
        auto k = key();
        if (!k) return false;
        blanks();
        if (!take(']') || (array_table && !take(']'))) return false;
        // Each header replaces the previous one, since headers carry their full path. After
        // [mcp_servers.quillvane], the line command = "q" is reported as mcp_servers, quillvane,
        // command.
        table = *k;
        in_array = array_table;
        found(table, nullptr, in_array);
      } else {
        auto k = key();
        if (!k) return false;
        blanks();
        if (!take('=')) return false;
        blanks();
        auto v = value(0);
        if (!v) return false;
        Key full = table;
        full.insert(full.end(), k->begin(), k->end());
        // Reported before line_end has checked the rest of the line, so a caller may have received
        // keys from a text that then turns out unreadable.
        found(full, &*v, in_array);
      }
      if (!line_end()) return false;
    }
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  // Past the end this gives '\0', which a real zero byte would give too; loops that run until some
  // character is met must therefore test at_end as well.
  char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  bool take(char c) {
    if (peek() != c || at_end()) return false;
    ++i_;
    return true;
  }
  // substr throws when i_ is beyond the size, so this may be called only while i_ is at most the
  // length of the text.
  bool starts(std::string_view t) const { return s_.substr(i_).starts_with(t); }
  void blanks() {
    while (peek() == ' ' || peek() == '\t') ++i_;
  }
  void comment() {
    if (peek() != '#') return;
    while (!at_end() && peek() != '\n') ++i_;
  }
  // Blanks, comments and line ends, as between the items of an array.
  void space() {
    for (;;) {
      blanks();
      comment();
      if (!at_end() && (peek() == '\n' || peek() == '\r')) {
        ++i_;
        continue;
      }
      return;
    }
  }
  // Checks that nothing but a comment follows a header or value: a = "x" b is refused. LF, CRLF
  // and the end of the text all count as an end.
  bool line_end() {
    blanks();
    comment();
    if (at_end()) return true;
    take('\r');
    return take('\n') || at_end();
  }

  static bool bare(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  }

  // Splits at dots outside quotes, so a."b.c" has two parts, a and b.c. A quoted part may be empty
  // but a bare one may not, which refuses a leading or doubled dot.
  std::optional<Key> key() {
    Key out;
    for (;;) {
      std::optional<std::string> part;
      if (take('"')) {
        part = basic_string();
      } else if (take('\'')) {
        part = literal_string();
      } else {
        std::size_t start = i_;
        while (!at_end() && bare(peek())) ++i_;
        if (i_ > start) part = std::string(s_.substr(start, i_ - start));
      }
      if (!part) return std::nullopt;
      out.push_back(std::move(*part));
      blanks();
      if (!take('.')) return out;
      blanks();
    }
  }

  // Needs exactly the given number of digits: 00e9 runs through 0, 0, 14 and 14 * 16 + 9 = 233.
  // Eight digits still fit in 32 bits; surrogates and values above 0x10FFFF are refused, as they
  // are not characters.
  bool hex(int digits, char32_t& ch) {
    ch = 0;
    for (int k = 0; k < digits; ++k) {
      char c = peek();
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      ch = ch * 16 + static_cast<char32_t>(d);
      ++i_;
    }
    return ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF);
  }

  bool escape(std::string& out) {
    char c = peek();
    // At the end of the text this steps one past it. That does no harm because '\0' falls to the
    // default case, and a false from here ends the whole read.
    ++i_;
    char32_t ch = 0;
    switch (c) {
      case 'b': out += '\b'; return true;
      case 't': out += '\t'; return true;
      case 'n': out += '\n'; return true;
      case 'f': out += '\f'; return true;
      case 'r': out += '\r'; return true;
      case 'e': out += '\x1b'; return true;
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case 'x': if (!hex(2, ch)) return false; break;
      case 'u': if (!hex(4, ch)) return false; break;
      case 'U': if (!hex(8, ch)) return false; break;
      default: return false;
    }
    unicode::append_utf8(out, ch);
    return true;
  }

  // After the opening quote; one line.
  std::optional<std::string> basic_string() {
    std::string out;
    for (;;) {
      if (at_end() || peek() == '\n') return std::nullopt;
      char c = peek();
      ++i_;
      if (c == '"') return out;
      if (c == '\\') {
        if (!escape(out)) return std::nullopt;
      } else {
        out += c;
      }
    }
  }

  std::optional<std::string> literal_string() {
    // One search finds whichever comes first, the closing quote or a line end, and the latter
    // means the string was never closed. Backslashes are plain text here, so 'C:\new' keeps its
    // backslash.
    auto end = s_.find_first_of("'\n", i_);
    if (end == std::string_view::npos || s_[end] != '\'') return std::nullopt;
    std::string out(s_.substr(i_, end - i_));
    i_ = end + 1;
    return out;
  }

  // After the opening three quotes: up to the closing three (a fourth and fifth quote belong to
  // the text); a line end right after the opening is dropped.
  std::optional<std::string> multiline(char quote) {
    if (starts("\r\n")) i_ += 2;
    else if (starts("\n")) ++i_;
    std::string out;
    const std::string close(3, quote);
    for (;;) {
      if (at_end()) return std::nullopt;
      if (starts(close)) {
        i_ += 3;
        // The first three quotes found are taken as the closing ones and up to two more are added
        // to the text. With "hi" right before the end there are four in a row: three close, and
        // one is given back as the quote after hi.
        for (int extra = 0; extra < 2 && peek() == quote; ++extra, ++i_) out += quote;
        return out;
      }
      char c = peek();
      // Only the double-quoted form has escapes; between ''' marks a backslash is copied like any
      // other character.
      if (quote == '"' && c == '\\') {
        ++i_;
        if (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') {
          space();  // a line-ending backslash drops the white space that follows
          continue;
        }
        if (!escape(out)) return std::nullopt;
        continue;
      }
      out += c;
      ++i_;
    }
  }

  std::optional<TomlValue> value(int depth) {
    // read starts at 0 and each array or inline table adds 1, so this bounds the recursion
    // whatever the text holds.
    if (depth > kDepthLimit) return std::nullopt;
    TomlValue v;
    // Must come before the single-quote test, which would take the first two of three quotes for
    // an empty string.
    if (starts("\"\"\"") || starts("'''")) {
      char quote = peek();
      i_ += 3;
      auto text = multiline(quote);
      if (!text) return std::nullopt;
      v.kind = TomlValue::Kind::String;
      v.text = std::move(*text);
      return v;
    }
    if (take('"') || take('\'')) {
      // take has already moved past the quote, so the character behind i_ tells which kind it was.
      auto text = s_[i_ - 1] == '"' ? basic_string() : literal_string();
      if (!text) return std::nullopt;
      v.kind = TomlValue::Kind::String;
      v.text = std::move(*text);
      return v;
    }
    if (take('[')) {
      v.kind = TomlValue::Kind::Array;
      for (;;) {
        space();
        // Tested again after each comma, which lets in both an empty array and a trailing comma.
        if (take(']')) return v;
        auto item = value(depth + 1);
        if (!item) return std::nullopt;
        v.items.push_back(std::move(*item));
        space();
        if (take(']')) return v;
        if (!take(',')) return std::nullopt;
      }
    }
    if (take('{')) {
      v.kind = TomlValue::Kind::Table;
      for (bool first = true;; first = false) {
        space();
        if (take('}')) return v;
        // Every member but the first needs a comma before it, and the test for '}' after it allows
        // a trailing one.
        if (!first && !take(',')) return std::nullopt;
        space();
        if (take('}')) return v;
        auto k = key();
        if (!k) return std::nullopt;
        blanks();
        if (!take('=')) return std::nullopt;
        blanks();
        auto member = value(depth + 1);
        if (!member) return std::nullopt;
        v.members.emplace_back(std::move(*k), std::move(*member));
      }
    }
    // A number, a boolean or a date: up to what ends a value.
    std::size_t start = i_;
    while (!at_end() && std::string_view(",]}#\n\r").find(peek()) == std::string_view::npos) ++i_;
    while (i_ > start && (s_[i_ - 1] == ' ' || s_[i_ - 1] == '\t')) --i_;
    // Nothing was there, as in a line that stops after the equals sign. Otherwise the value stays
    // Other: for 30 # s the scan stops at '#' and steps back over the blank to just after 30.
    if (i_ == start) return std::nullopt;
    return v;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Every value under its full key, the members of inline tables included.
void leaves(const Key& key, const TomlValue& v, const std::function<void(const Key&, const TomlValue&)>& each) {
  // env = { A = "1" } comes out as env.A, the same key that a separate env table would give, so
  // the callback needs to know only one form.
  if (v.kind != TomlValue::Kind::Table) return each(key, v);
  for (const auto& [member, value] : v.members) {
    Key full = key;
    full.insert(full.end(), member.begin(), member.end());
    leaves(full, value, each);
  }
}

// Items that aren't strings are dropped. A value that isn't an array has no items and gives an
// empty list.
std::vector<std::string> strings(const TomlValue& v) {
  std::vector<std::string> out;
  for (const auto& item : v.items) {
    if (item.kind == TomlValue::Kind::String) out.push_back(item.text);
  }
  return out;
}

}  // namespace

std::optional<ServerEntry> codex_server(std::string_view config_toml) {
  const Key ours{"mcp_servers", "quillvane"};
  ServerEntry entry;
  bool found = false;
  auto take = [&](const Key& key, const TomlValue& v) {
    // The size test protects both std::equal, which reads two parts of the key, and the + 2 below.
    if (key.size() < 2 || !std::equal(ours.begin(), ours.end(), key.begin())) return;
    found = true;
    const Key rest(key.begin() + 2, key.end());
    const bool text = v.kind == TomlValue::Kind::String;
    if (rest == Key{"command"} && text) entry.command = v.text;
    if (rest == Key{"args"}) entry.args = strings(v);
    if (rest == Key{"env_vars"}) entry.passed = strings(v);
    if (rest.size() == 2 && rest[0] == "env" && text) entry.env.emplace_back(rest[1], v.text);
  };
  bool read = Reader(config_toml).read([&](const Key& key, const TomlValue* v, bool in_array) {
    // Keys under an array of tables belong to one of its elements, never to a plain table.
    if (in_array) return;
    if (!v) {
      // A bare header counts, so a table without any keys still gives an entry, with its fields at
      // their defaults.
      if (key == ours) found = true;
      return;
    }
    leaves(key, *v, take);
  });
  // Fields gathered before an unreadable spot are thrown away rather than returned as half an
  // entry.
  if (!read || !found) return std::nullopt;
  return entry;
}

bool codex_lists_server(std::string_view config_toml) {
  std::string_view rest = config_toml;
  while (!rest.empty()) {
    auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto first = line.find_first_not_of(" \t");
    auto last = line.find_last_not_of(" \t");
    // The match is on the exact text: a quoted name or a comment after the bracket does not count
    // here, though codex_server reads both. A blank line has no first character and is skipped
    // before substr.
    if (first != std::string_view::npos && line.substr(first, last - first + 1) == "[mcp_servers.quillvane]") return true;
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return false;
}

}  // namespace qv::harness
