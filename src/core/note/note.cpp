#include "core/note/note.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "base/numbering.h"
#include "base/unicode.h"

namespace qv::note {
namespace {

using unicode::trim;

std::string_view strip_hashes(std::string_view s) {
  while (!s.empty() && s[0] == '#') s.remove_prefix(1);
  return s;
}

// The line at `pos` including its LF (the last line may lack one).
std::string_view line_at(std::string_view text, std::size_t pos) {
  auto nl = text.find('\n', pos);
  return text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos + 1);
}

std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

bool opens(std::string_view text) {
  return text.size() >= 4 && (text.starts_with("---\n") || text.starts_with("---\r\n"));
}

// The pieces of `text` cut at any of `separators`, trimmed (and without leading "#" for tags),
// empty pieces dropped.
std::vector<std::string> split_trimmed(std::string_view text, std::string_view separators, bool strip_tag_signs) {
  std::vector<std::string> out;
  while (true) {
    auto cut = text.find_first_of(separators);
    std::string_view piece = trim(text.substr(0, cut));
    if (strip_tag_signs) piece = strip_hashes(piece);
    if (!piece.empty()) out.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

// Characters that never appear raw in a written value: line breaks, including those of YAML 1.1
// and of Unicode (they would end the line and could start a key of their own), what YAML does
// not allow at all, and the byte-order mark.
bool must_escape(char32_t ch) {
  switch (ch) {
    case '\n': case '\r': case 0x85: case 0x2028: case 0x2029: case 0xFEFF:
      return true;
    default:
      return !yaml::printable(ch);
  }
}

bool needs_quotes(std::string_view v) {
  if (v.empty()) return true;
  constexpr std::string_view kIndicators = " !\"#%&'*,-:>?@[]`{|}";
  if (kIndicators.find(v.front()) != std::string_view::npos) return true;
  if (v.find(": ") != std::string_view::npos || v.find(" #") != std::string_view::npos) return true;
  if (v.back() == ' ' || v.back() == ':') return true;
  // Tabs are separation space too: a tab before "#" starts a comment, a colon before a tab
  // starts a mapping value, and a tab at either end is eaten.
  if (v.find("\t#") != std::string_view::npos || v.find(":\t") != std::string_view::npos) return true;
  if (v.front() == '\t' || v.back() == '\t') return true;
  if (v.find("? ") != std::string_view::npos) return true;
  for (std::size_t pos = 0; pos < v.size();) {
    auto [ch, len] = unicode::decode_at(v, pos);
    if (must_escape(ch)) return true;
    pos += len;
  }
  return false;
}

// The value as a JSON string, which is also a YAML double-quoted scalar; characters YAML does not
// allow raw (DEL, C1 controls, U+FFFE, U+FFFF) and the byte-order mark are escaped as well.
std::string json_string(std::string_view v) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < v.size();) {
    auto [ch, len] = unicode::decode_at(v, pos);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      // The YAML reader takes a "? " inside any scalar, quoted or not, for a complex key left
      // open, and then refuses a later line that a tab indents; the block it was written into
      // would stop reading. Escaped, the question mark is no indicator to it.
      case '?':
        out += v.substr(pos + 1).starts_with(' ') ? "\\u003f" : "?";
        break;
      default:
        if (must_escape(ch)) {
          out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(ch));
        } else {
          out += v.substr(pos, len);
        }
    }
    pos += len;
  }
  out += '"';
  return out;
}

}  // namespace

Split split_frontmatter(std::string_view text) {
  Split none{yaml::Value{}, std::nullopt, text};
  if (!opens(text)) return none;
  std::size_t start = text.find('\n') + 1;
  for (std::size_t pos = start; pos < text.size();) {
    std::string_view line = line_at(text, pos);
    std::string_view content = without_line_end(line);
    if (content == "---" || content == "...") {
      Split s{yaml::Value{}, text.substr(start, pos - start), text.substr(pos + line.size())};
      // A block that does not parse, or is not a mapping, has no keys; it is not an error here,
      // but the reason is kept for the index to tell.
      if (auto doc = yaml::read_document(*s.raw, {}); !doc) {
        s.problem = doc.error().detail();
      } else if (doc->kind == yaml::Value::Kind::mapping) {
        s.keys = std::move(*doc);
      }
      return s;
    }
    pos += line.size();
  }
  return none;
}

std::optional<std::string> yaml_scalar_text(const yaml::Value& value) {
  switch (value.kind) {
    case yaml::Value::Kind::string:
    case yaml::Value::Kind::boolean:
    case yaml::Value::Kind::integer:
    case yaml::Value::Kind::floating:
      return value.text;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> tag_from_yaml(const yaml::Value& value) {
  if (value.kind != yaml::Value::Kind::string) return std::nullopt;
  return std::string(strip_hashes(value.text));
}

std::optional<std::string> text_key(const yaml::Value& keys, std::string_view key) {
  const yaml::Value* v = keys.find(key);
  if (!v) return std::nullopt;
  auto text = yaml_scalar_text(*v);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::vector<std::string> tags_key(const yaml::Value& keys) {
  const yaml::Value* v = keys.find("tags");
  if (!v) return {};
  if (v->kind == yaml::Value::Kind::string) return split_trimmed(v->text, ", ", /*strip_tag_signs=*/true);
  std::vector<std::string> tags;
  for (const yaml::Value& item : v->items) {
    if (auto tag = tag_from_yaml(item)) tags.push_back(std::move(*tag));
  }
  return tags;
}

std::optional<std::int64_t> importance_key(const yaml::Value& keys) {
  auto text = text_key(keys, "importance");
  if (!text) return std::nullopt;
  std::string_view s = *text;
  std::string_view digits = s.substr(s.front() == '+' || s.front() == '-' ? 1 : 0);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  if (s.front() == '+') s.remove_prefix(1);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::vector<std::string> aliases_key(const yaml::Value& keys) {
  const yaml::Value* v = keys.find("aliases");
  if (!v) v = keys.find("alias");
  if (!v) return {};
  std::vector<std::string> raw;
  if (v->kind == yaml::Value::Kind::string) {
    raw = split_trimmed(v->text, ",", /*strip_tag_signs=*/false);
  } else if (v->kind == yaml::Value::Kind::sequence) {
    for (const yaml::Value& item : v->items) {
      if (auto t = yaml_scalar_text(item)) raw.push_back(std::move(*t));
    }
  } else if (auto t = yaml_scalar_text(*v)) {
    raw.push_back(std::move(*t));
  }
  std::vector<std::string> out;
  core::UniqueList unique(out);
  for (const std::string& a : raw) {
    std::string_view t = trim(a);
    if (!t.empty()) unique.add(t);
  }
  return out;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    std::size_t last = text.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
    if (!unicode::is_white_space(unicode::decode_at(text, last).ch)) break;
    text = text.substr(0, last);
  }
  return text;
}

std::string yaml_line(std::string_view key, std::string_view value) {
  return fmt::format("{}: {}\n", key, needs_quotes(value) ? json_string(value) : std::string(value));
}

namespace {

// Whether a top-level line of a block starts the mapping entry of `key` as YAML reads it: after
// optional node properties (a tag "!t" or an anchor "&a", each followed by spaces), the key
// written plain, in double or in single quotes, then spaces or tabs ("key : v" is the key "key"
// too), ":" and white space or the line's end ("key:x: 1" is the key "key:x"). Keys this writer
// sets are plain words, so a quoted key matches only when written without escapes.
bool names_key(std::string_view line, std::string_view key) {
  while (!line.empty() && (line.front() == '!' || line.front() == '&')) {
    std::size_t next = line.find_first_not_of(" \t", line.find_first_of(" \t"));
    if (next == std::string_view::npos) return false;
    line.remove_prefix(next);
  }
  std::size_t after = 0;
  if (!line.empty() && (line.front() == '"' || line.front() == '\'')) {
    if (line.size() < key.size() + 2 || line.substr(1, key.size()) != key || line[key.size() + 1] != line.front()) return false;
    after = key.size() + 2;
  } else {
    if (!line.starts_with(key)) return false;
    after = key.size();
  }
  std::size_t at = line.find_first_not_of(" \t", after);
  if (at == std::string_view::npos || line[at] != ':') return false;
  return at + 1 == line.size() || std::string_view(" \t\r\n").find(line[at + 1]) != std::string_view::npos;
}

// The block of `lines` read as YAML, when it reads as a mapping (or as nothing).
std::optional<yaml::Value> read_block(const std::vector<std::string>& lines) {
  std::string block;
  for (const std::string& l : lines) block += l;
  auto doc = yaml::read_document(block, "");
  if (!doc || (doc->kind != yaml::Value::Kind::mapping && doc->kind != yaml::Value::Kind::null)) return std::nullopt;
  doc->kind = yaml::Value::Kind::mapping;
  return std::move(*doc);
}

// `doc` with the entry that the key line `line` holds: in place of the same key's, else last.
yaml::Value with_entry(yaml::Value doc, const std::string& line) {
  auto read = yaml::read_document(line, "");
  if (!read || read->entries.size() != 1) return doc;
  yaml::Entry entry = std::move(read->entries.front());
  for (yaml::Entry& e : doc.entries) {
    if (e.key == entry.key) {
      e.value = std::move(entry.value);
      return doc;
    }
  }
  doc.entries.push_back(std::move(entry));
  return doc;
}

std::vector<std::string> appended(std::vector<std::string> lines, const std::string& line) {
  lines.push_back(line);
  return lines;
}

// The line after a value that opens a flow collection or a quoted scalar and goes on over lines:
// YAML reads the lines up to where its brackets close and its quote ends as part of it, at any
// indent and however much they look like keys. The value begins after the colon of line `at`, or
// on an indented line after it, past any anchor or tag. `at + 1` for any other value, and for one
// that never closes. A quote opens a scalar only where a token starts; a comment ends a line.
std::size_t flow_end(const std::vector<std::string>& lines, std::size_t at) {
  std::size_t i = at;
  std::size_t p = lines[at].find(':');
  if (p == std::string::npos) return at + 1;
  ++p;
  for (;;) {
    const std::string& l = lines[i];
    p = l.find_first_not_of(" \t\r\n", p);
    if (p == std::string::npos || l[p] == '#') {
      if (++i == lines.size() || (lines[i].front() != ' ' && lines[i].front() != '\t' &&
                                  lines[i].find_first_not_of(" \t\r\n") != std::string::npos)) {
        return at + 1;
      }
      p = 0;
    } else if (l[p] == '&' || l[p] == '!') {
      p = l.find_first_of(" \t\r\n[]{},", p);  // a flow indicator ends the name
    } else {
      break;
    }
  }
  if (std::string_view("[{\"'").find(lines[i][p]) == std::string_view::npos) return at + 1;
  int depth = 0;
  char quote = 0;
  bool token_start = true;  // a plain scalar goes on over a line break, so this does too
  for (; i < lines.size(); ++i, p = 0) {
    const std::string_view l = std::string_view(lines[i]).substr(p);
    for (std::size_t c = 0; c < l.size(); ++c) {
      const char ch = l[c];
      if (quote != 0) {
        if (ch == '\\' && quote == '"') {
          ++c;
        } else if (ch == '\'' && quote == '\'' && c + 1 < l.size() && l[c + 1] == '\'') {
          ++c;
        } else if (ch == quote) {
          quote = 0;
          token_start = false;
        }
        continue;
      }
      if (ch == '#' && (c == 0 || l[c - 1] == ' ' || l[c - 1] == '\t')) break;
      if ((ch == '"' || ch == '\'') && token_start) {
        quote = ch;
      } else if (ch == '[' || ch == '{') {
        ++depth;
      } else if ((ch == ']' || ch == '}') && depth > 0) {
        --depth;
      }
      if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
      // A colon ends a key only before a space ("k:'v" is one plain scalar).
      const bool spaced = c + 1 == l.size() || std::string_view(" \t\r\n").find(l[c + 1]) != std::string_view::npos;
      token_start = ch == '[' || ch == '{' || ch == ',' || (ch == ':' && spaced);
    }
    if (depth == 0 && quote == 0) return i + 1;
  }
  return at + 1;
}

// How far setting a key tries every end its value could have: in a block of at most this many
// bytes, at most this many tries (each reads the block again).
constexpr std::size_t kSpanTryBytes = 16 * 1024;
constexpr std::size_t kSpanTries = 256;

// `lines` with the key's line `at` replaced by `line`, together with its value's lines: those
// up to `through` at least, and the indented ones after.
std::vector<std::string> replace_key(std::vector<std::string> lines, std::size_t at, std::string line,
                                     std::size_t through = 0) {
  const auto first = lines.begin() + static_cast<std::ptrdiff_t>(at);
  // The key's block: indented continuation lines and block-list items. Blank and comment lines
  // belong to it only when more of it follows (paragraphs of a block scalar, a comment between
  // a key and its value); left behind, they would hand the rest of the old value to the new
  // line as its continuation.
  // A line led by a tab cannot start a key (YAML indents with spaces only): it continues the value.
  // A dash starts a list item only before white space or the line's end: "-x: 1" and "---: 1"
  // are keys of their own.
  auto continues = [](const std::string& l) {
    return l.front() == ' ' || l.front() == '\t' ||
           (l.front() == '-' && (l.size() == 1 || std::string_view(" \t\r\n").find(l[1]) != std::string_view::npos));
  };
  auto skippable = [](const std::string& l) {
    auto pos = l.find_first_not_of(" \t\r\n");
    return pos == std::string::npos || l[pos] == '#';
  };
  auto end = lines.begin() + static_cast<std::ptrdiff_t>(std::max(at + 1, through));
  for (auto it = end; it != lines.end(); ++it) {
    if (skippable(*it)) continue;
    if (!continues(*it)) break;
    end = it + 1;
  }
  // What followed the old value after a lone CR still follows one: a "---" there must not
  // become a line of its own, which would close the block early.
  if ((end - 1)->ends_with('\r')) line.back() = '\r';
  *first = std::move(line);
  lines.erase(first + 1, end);
  return lines;
}
}  // namespace

std::string update_frontmatter(std::string_view text, const Updates& updates) {
  Split split = split_frontmatter(text);
  if (!split.raw) {
    std::string out = "---\n";
    for (const auto& [key, value] : updates) out += yaml_line(key, value);
    out += "---\n";
    if (!text.empty() && text.front() != '\n') out += '\n';
    out += text;
    return out;
  }

  // Lines as YAML sees them: a lone CR ends a line too, so the line after it can be a key or a
  // value's continuation. Each keeps its own ending, so unchanged lines are written back as they were.
  std::vector<std::string> lines;
  const std::string_view raw = *split.raw;
  for (std::size_t pos = 0; pos < raw.size();) {
    std::size_t end = raw.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = raw.size();
    else if (raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n') end += 2;
    else ++end;
    lines.emplace_back(raw.substr(pos, end - pos));
    pos = end;
  }
  if (!lines.empty() && !lines.back().ends_with('\n')) lines.back() += '\n';

  // The block as YAML reads it before each update: a checked edit reads as what it was checked
  // against, so only an unchecked one is read again.
  std::optional<yaml::Value> now = read_block(lines);
  for (const auto& [key, value] : updates) {
    std::string line = yaml_line(key, value);
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (names_key(lines[i], key)) named.push_back(i);
    }
    // A line can look like the key and still lie inside another value (a flow sequence or
    // mapping spanning lines): replacing it would change that value and leave the key as it was.
    // Where the block reads as a mapping, the edit taken is the first (of the key's lines, each
    // with its value's lines as their indent shows, then as far as a value spanning lines goes,
    // then with each end it could have; then appending) that reads back as that mapping with
    // this key set and nothing else changed; where none does, or the block does not read, the
    // first line that names the key, unless that leaves a block that read unreadable.
    std::optional<std::vector<std::string>> chosen;
    if (now) {
      yaml::Value expected = with_entry(*now, line);
      const auto take_if_right = [&](std::vector<std::string> edited) {
        if (auto after = read_block(edited); after && *after == expected) chosen = std::move(edited);
      };
      for (const std::size_t at : named) {
        if (!chosen) take_if_right(replace_key(lines, at, line));
        if (const std::size_t end = flow_end(lines, at); !chosen && end > at + 1) {
          take_if_right(replace_key(lines, at, line, end));
        }
      }
      // YAML has more ways for a value to go on over lines than these (a flow collection inside
      // a nested mapping, say): in a small block, each end the key's value could have, in turn.
      if (raw.size() <= kSpanTryBytes) {
        std::size_t tries = 0;
        for (const std::size_t at : named) {
          for (std::size_t end = at + 2; end <= lines.size() && !chosen && tries < kSpanTries; ++end, ++tries) {
            take_if_right(replace_key(lines, at, line, end));
          }
        }
      }
      if (!chosen) take_if_right(appended(lines, line));
      if (chosen) now = std::move(expected);
    }
    if (!chosen) {
      auto edited = named.empty() ? appended(lines, line) : replace_key(lines, named.front(), line);
      auto read = read_block(edited);
      // A block that reads is never left unreadable, which would cost every key of the note: the
      // key stays as it was (where another key aliases an anchor of its old value, no edit of
      // the key alone keeps the block).
      if (now && !read) continue;
      chosen = std::move(edited);
      now = std::move(read);
    }
    lines = std::move(*chosen);
  }

  std::string_view eol = text.starts_with("---\r\n") ? "\r\n" : "\n";
  std::string out = fmt::format("---{}", eol);
  for (const std::string& l : lines) out += l;
  out += fmt::format("---{}", eol);
  out += split.body;
  return out;
}

}  // namespace qv::note
