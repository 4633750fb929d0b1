/*
 * Blanks comments to spaces so that every offset in the blanked text is also valid in the
 * original, then uses those offsets to patch the original. The patcher walks the old and new
 * values together: equal values are copied as text, objects are patched member by member, and
 * other changes are printed anew. The blanked text shows where tokens start and end, while the
 * output is cut from the original, which is how comments survive.
 */
#include "agents/harness/jsonc.h"

#include <vector>

#include "agents/state/json_file.h"
#include "mcp/json_writer.h"

namespace qv::harness {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Positions in a text whose comments are blanked, so that it reads as plain JSON.
class Spans {
 public:
  explicit Spans(std::string_view text) : t_(text) {}

  std::size_t skip(std::size_t i) const {
    while (i < t_.size() && blank(t_[i])) ++i;
    return i;
  }

  // Takes the index of the opening quote and returns the one after the closing quote, or the
  // text's length if there is none. The character after a backslash is stepped over, so an escaped
  // quote doesn't end the string.
  std::size_t string_end(std::size_t i) const {
    for (++i; i < t_.size(); ++i) {
      if (t_[i] == '\\') {
        ++i;
      } else if (t_[i] == '"') {
        return i + 1;
      }
    }
    return t_.size();
  }

  // Returns the index just past the value that starts at i. Braces and brackets share one depth
  // count, which is enough for text that has already parsed, and strings are jumped whole so that
  // brackets in them don't count: [1, "]"] ends at 8, not at 6.
  std::size_t value_end(std::size_t i) const {
    if (i >= t_.size()) return i;
    if (t_[i] == '"') return string_end(i);
    if (t_[i] == '{' || t_[i] == '[') {
      int depth = 0;
      while (i < t_.size()) {
        char c = t_[i];
        if (c == '"') {
          i = string_end(i);
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return i + 1;
        ++i;
      }
      return i;
    }
    while (i < t_.size() && !blank(t_[i]) && t_[i] != ',' && t_[i] != '}' && t_[i] != ']') ++i;
    return i;
  }

  // Past the end this gives a null character, so callers can compare without a bounds check.
  char at(std::size_t i) const { return i < t_.size() ? t_[i] : '\0'; }

  // Past the blanks (comments included) that follow on the same line.
  std::size_t line_rest(std::size_t i) const {
    while (i < t_.size() && (t_[i] == ' ' || t_[i] == '\t')) ++i;
    return i;
  }

 private:
  std::string_view t_;
};

// Offsets of one object member, valid in both texts; value_end is one past the value.
struct Member {
  std::string key;
  std::size_t key_start = 0;
  std::size_t value_start = 0;
  std::size_t value_end = 0;
  std::size_t comma = std::string_view::npos;  // the comma after it, if any
};

class Patcher {
 public:
  Patcher(std::string_view original, std::string_view blanked) : o_(original), s_(blanked) {}

  std::string value(std::size_t start, std::size_t end, const json::Value& before, const json::Value& after,
                    int level) const {
    if (before == after) return std::string(o_.substr(start, end - start));
    // Only objects are patched inside. An array with one changed element is printed anew as a
    // whole.
    if (before.is_object() && after.is_object() && s_.at(start) == '{') return object(start, end, before, after, level);
    std::string out;
    json::write_pretty(after, out, level);
    return out;
  }

 private:
  std::vector<Member> members(std::size_t start, std::size_t end) const {
    std::vector<Member> out;
    std::size_t i = s_.skip(start + 1);
    while (i < end && s_.at(i) == '"') {
      Member m;
      m.key_start = i;
      std::size_t key_end = s_.string_end(i);
      // The key is decoded, so one written with escapes still matches the document's key.
      auto key = json::parse(o_.substr(i, key_end - i));
      if (key && key->is_string()) m.key = key->get<std::string>();
      i = s_.skip(s_.skip(key_end) + 1);  // past the colon
      m.value_start = i;
      m.value_end = s_.value_end(i);
      i = s_.skip(m.value_end);
      if (s_.at(i) == ',') {
        m.comma = i;
        i = s_.skip(i + 1);
      }
      out.push_back(std::move(m));
    }
    return out;
  }

  bool blank_between(std::size_t from, std::size_t to) const {
    for (std::size_t i = from; i < to; ++i) {
      if (!blank(o_[i])) return false;
    }
    return true;
  }

  // Members keep the order of the text, not that of the new value. If a is removed from {a, b, c},
  // swap_remove leaves {c, b} in the document, but the text still reads b, c. Keys found only in
  // the new value are collected after the loop.
  std::string object(std::size_t start, std::size_t end, const json::Value& before, const json::Value& after,
                     int level) const {
    std::string out = "{";
    std::size_t pos = start + 1;
    std::optional<std::size_t> kept_end;    // in `out`, after the last member kept
    std::optional<std::size_t> kept_comma;  // in `out`, that member's comma
    const std::string indent(2 * (level + 1), ' ');
    json::Value old = json::Value::object();  // the keys kept
    for (const Member& m : members(start, end)) {
      auto now = after.find(m.key);
      if (now == after.end()) {
        // Dropped with its comma, and with its line when it stood alone on it.
        std::size_t from = m.key_start;
        std::size_t line = o_.rfind('\n', from);
        line = line == std::string_view::npos ? 0 : line + 1;
        // Tested on the original text, where a comment isn't blank, so a comment before the key on
        // that line is kept. For a member alone on its line, the cut runs from the line's start
        // through its line feed, which leaves no empty line behind.
        if (line > start && blank_between(line, from)) from = line;
        std::size_t to = m.comma != std::string_view::npos ? m.comma + 1 : m.value_end;
        if (from == line) {
          std::size_t lf = o_.find('\n', to);
          if (lf != std::string_view::npos && lf < end && blank_between(to, lf)) to = lf + 1;
        }
        out.append(o_.substr(pos, from - pos));
        pos = to;
        continue;
      }
      old[m.key] = nullptr;
      out.append(o_.substr(pos, m.value_start - pos));
      auto was = before.find(m.key);
      out += was != before.end() ? value(m.value_start, m.value_end, *was, *now, level + 1)
                                 : std::string(o_.substr(m.value_start, m.value_end - m.value_start));
      pos = m.value_end;
      if (m.comma == std::string_view::npos) {
        // A comment after the last value stays with it: new members come after the comment.
        std::size_t rest = s_.line_rest(pos);
        while (rest > pos && (o_[rest - 1] == ' ' || o_[rest - 1] == '\t')) --rest;
        out.append(o_.substr(pos, rest - pos));
        pos = rest;
      }
      // Noted before the comma is copied. The comma therefore lies at or after this point, and
      // erasing it later doesn't shift the place where new members go in.
      kept_end = out.size();
      kept_comma.reset();
      if (m.comma != std::string_view::npos) {
        out.append(o_.substr(pos, m.comma + 1 - pos));
        kept_comma = out.size() - 1;
        pos = m.comma + 1;
      }
    }
    // With b dropped from {"a": 1, "b": 2}, the comma after 1 has been copied already and is
    // erased below, which gives {"a": 1 }.
    std::string tail(o_.substr(pos, end - pos));
    // A comma left behind by the members dropped after the last one kept.
    if (kept_comma) out.erase(*kept_comma, 1);
    std::string added;
    for (const auto& [key, v] : after.items()) {
      if (old.contains(key)) continue;
      if (kept_end || !added.empty()) added += ",";
      added += "\n" + indent;
      std::string k;
      json::write_pretty(json::Value(key), k);
      added += k + ": ";
      json::write_pretty(v, added, level + 1);
    }
    if (added.empty()) return out + tail;
    if (kept_end) return out.insert(*kept_end, added) + tail;
    // An object written on one line, such as {}, gets its closing brace on a line of its own,
    // indented to the object's level.
    if (tail.find('\n') == std::string::npos) tail = "\n" + std::string(2 * level, ' ') + tail;
    return out + added + tail;
  }

 private:
  std::string_view o_;  // the text as written
  Spans s_;             // over the same text with its comments blanked
};

}  // namespace

std::optional<std::string> blank_comments(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    char c = out[i];
    // Strings are skipped whole, so "a//b" keeps its slashes.
    if (c == '"') {
      for (++i; i < out.size() && out[i] != '"'; ++i) {
        if (out[i] == '\\') ++i;
      }
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      for (; i < out.size() && out[i] != '\n'; ++i) out[i] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      auto close = out.find("*/", i + 2);
      if (close == std::string::npos) return std::nullopt;
      for (std::size_t k = i; k < close + 2; ++k) {
        if (out[k] != '\n') out[k] = ' ';
      }
      i = close + 1;
    }
  }
  return out;
}

// Text around the outermost value, such as a comment at the top of the file, is copied as it is.
// The patcher holds views, so the original and the blanked text must outlive it.
std::string patch_jsonc(std::string_view original, const json::Value& before, const json::Value& after) {
  auto blanked = blank_comments(original);
  if (!blanked) return std::string(original);
  Patcher p(original, *blanked);
  Spans spans(*blanked);
  std::size_t start = spans.skip(0);
  std::size_t end = spans.value_end(start);
  return std::string(original.substr(0, start)) + p.value(start, end, before, after, 0) +
         std::string(original.substr(end));
}

json::Value read_jsonc_or_null(const std::filesystem::path& path) {
  auto text = lib::read_json_text({path, false});
  if (!text || !*text) return nullptr;
  auto blanked = blank_comments(**text);
  if (!blanked) return nullptr;
  auto value = json::parse(*blanked);
  return value ? std::move(*value) : json::Value(nullptr);
}

}  // namespace qv::harness
