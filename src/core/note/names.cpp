/*
 * Turns free text into names, folders and tags for notes, and builds the text of a new note. Text
 * is scanned a character at a time with `unicode::decode_at`, moving on by the length it reports,
 * so names are cut between characters and not inside one. `file_stem_for_title` builds on
 * `sanitize_name`, which blanks unsafe characters and then splits and rejoins the words;
 * `memory_folder` runs `slug` on each segment. Nothing here looks at existing files, so two titles
 * can give the same stem.
 */
#include "core/note/names.h"

#include <vector>

#include "base/clock.h"
#include "base/ulid.h"
#include "base/unicode.h"
#include "core/note/note.h"

namespace qv::ops {
namespace {

// Alphabetic or Numeric: the letters and digits of names.
bool letter_or_digit(char32_t ch) { return unicode::is_word_char(ch); }

bool unsafe(char32_t ch) {
  switch (ch) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      // Tabs and line breaks fall in the first range, so they become spaces and a name stays on
      // one line.
      return ch <= 0x1F || (ch >= 0x7F && ch <= 0x9F);
  }
}

// The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    auto d = unicode::decode_at(text, pos);
    if (unicode::is_white_space(d.ch)) {
      if (start != std::string_view::npos) out.push_back(text.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += d.len;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

std::string join(const std::vector<std::string_view>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The byte length of the first `n` characters.
std::size_t prefix_bytes(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) pos += unicode::decode_at(text, pos).len;
  return pos;
}

// The start of the last character of a non-empty text.
std::size_t last_char_start(std::string_view text) {
  // An empty text would wrap this index round; the loop below steps back over UTF-8 continuation
  // bytes.
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::string replace_unsafe_chars(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    auto d = unicode::decode_at(text, pos);
    if (unsafe(d.ch)) {
      out += ' ';
    } else {
      out += text.substr(pos, d.len);
    }
    pos += d.len;
  }
  return out;
}

std::string sanitize_name(std::string_view text) {
  std::string joined = join(words(replace_unsafe_chars(text)), " ");
  std::string_view name = joined;
  while (name.starts_with('.')) name.remove_prefix(1);
  // The cut comes before the trailing trim because it can itself leave a space or full stop at the
  // end.
  name = name.substr(0, prefix_bytes(name, 100));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  return std::string(name);
}

std::string title_from_content(std::string_view content) {
  std::size_t pos = 0;
  while (pos <= content.size()) {
    auto nl = content.find('\n', pos);
    std::string_view line = content.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    std::string_view t = unicode::trim(line);
    while (t.starts_with('#')) t.remove_prefix(1);
    // "## Goals" is " Goals" by now, hence the second trim; a line of only "#" ends up empty and
    // the search goes on.
    t = unicode::trim(t);
    if (!t.empty()) return std::string(t);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return "Untitled";
}

std::string file_stem_for_title(std::string_view title) {
  std::string clean = sanitize_name(title);
  std::vector<std::string_view> all = words(clean);
  if (all.size() > 6) all.resize(6);
  std::string stem = join(all, " ");
  while (!stem.empty()) {
    std::size_t start = last_char_start(stem);
    char32_t ch = unicode::decode_at(stem, start).ch;
    // Keeping ")" leaves "Plan (draft)" whole, while "Plan -" loses the dash and then the space.
    if (letter_or_digit(ch) || ch == ')') break;
    stem.resize(start);
  }
  return stem.empty() ? "Untitled" : stem;
}

std::string slug(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < text.size() && chars < 60;) {
    auto d = unicode::decode_at(text, pos);
    if (letter_or_digit(d.ch)) {
      std::string lowered = unicode::lower(text.substr(pos, d.len));
      out += lowered;
      // Lower-casing can turn one character into several, so the result is counted, not the
      // source.
      chars += unicode::char_count(lowered);
    } else if (!out.empty() && out.back() != '-') {
      // Only the first of a run adds a dash, and none leads: "C++ & Rust!" gives "c-rust-",
      // trimmed below to "c-rust".
      out += '-';
      ++chars;
    }
    pos += d.len;
  }
  while (out.ends_with('-')) out.pop_back();
  return out;
}

std::string memory_folder(std::string_view base, std::optional<std::string_view> subfolder) {
  std::string out(base);
  if (!subfolder) return out;
  std::size_t pos = 0;
  while (pos <= subfolder->size()) {
    auto slash = subfolder->find('/', pos);
    std::string s = slug(subfolder->substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos));
    // Segments without letters or digits vanish, so "Work//../Q3 Plan" under "memory" gives
    // "memory/work/q3-plan" and ".." cannot climb out of `base`.
    if (!s.empty()) out += "/" + s;
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  return out;
}

std::string new_note_text(std::string_view body) {
  // Read once, since two readings could differ and make a new note look updated.
  std::string stamp = core::now_rfc3339();
  return note::update_frontmatter(body, {{"id", core::new_ulid()}, {"created", stamp}, {"updated", stamp}});
}

std::optional<std::string> normalize_tag(std::string_view tag) {
  std::string_view t = unicode::trim(tag);
  while (t.starts_with('#')) t.remove_prefix(1);
  std::string out;
  for (std::size_t pos = 0; pos < t.size();) {
    auto d = unicode::decode_at(t, pos);
    // Spaces inside are dropped, not replaced, and case is kept: "#My tag!" becomes "Mytag".
    if (letter_or_digit(d.ch) || d.ch == '-' || d.ch == '/' || d.ch == '_') out += t.substr(pos, d.len);
    pos += d.len;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace qv::ops
