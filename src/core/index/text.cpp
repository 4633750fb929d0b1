/*
 * Builds small strings from text, bytes and the clock. The two shortening functions measure length
 * in decoded characters, not bytes, and share `char_offset` to turn a character count into a byte
 * position, so a cut falls between characters. The functions keep no state and return new strings.
 */
#include "core/index/text.h"

#include <chrono>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/unicode.h"

namespace qv::index {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// Byte offset of the character after the first `n` characters (or the text's end).
std::size_t char_offset(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) i += unicode::decode_at(text, i).len;
  return i;
}

}  // namespace

// Zero padding gives the fields a fixed width, so comparing two such strings as text orders them
// as dates.
std::string today() {
  const auto days = std::chrono::floor<std::chrono::days>(core::now());
  const std::chrono::year_month_day ymd{days};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::string clip_snippet(std::string_view text, std::size_t max_chars) {
  // Only the first max_chars + 1 characters of the flattened text decide the result, so a long
  // chunk is read no further than that.
  std::string flat;
  std::size_t chars = 0;
  // White space is only remembered here and written as one space before the next visible
  // character, so leading and trailing runs never reach `flat`.
  bool gap = false;
  for (std::size_t i = 0; i < text.size() && chars <= max_chars;) {
    const auto d = unicode::decode_at(text, i);
    if (unicode::is_white_space(d.ch)) {
      gap = true;
    } else {
      if (gap && !flat.empty()) {
        flat.push_back(' ');
        ++chars;
      }
      gap = false;
      flat.append(text.substr(i, d.len));
      ++chars;
    }
    i += d.len;
  }
  // A space and the character after it are added together, so `chars` can reach max_chars + 2.
  // With "ab cd" and a limit of 2, `flat` is "ab c", which is cut to "ab" and returned as "ab…".
  if (chars <= max_chars) return flat;
  std::string cut = flat.substr(0, char_offset(flat, max_chars));
  if (const auto space = cut.rfind(' '); space != std::string::npos) cut.resize(space);
  cut.append(kEllipsis);
  return cut;
}

std::string shorten(std::string_view text, std::size_t max_chars) {
  if (unicode::char_count(text) <= max_chars) return std::string(text);
  std::string_view cut = text.substr(0, char_offset(text, max_chars));
  std::size_t last_space = std::string_view::npos;
  // Scans forward because a white-space character may take several bytes; `last_space` is the
  // offset of its first byte.
  for (std::size_t i = 0; i < cut.size();) {
    const auto d = unicode::decode_at(cut, i);
    if (unicode::is_white_space(d.ch)) last_space = i;
    i += d.len;
  }
  if (last_space != std::string_view::npos) cut = cut.substr(0, last_space);
  // Trim trailing white space.
  std::string out(cut);
  while (!out.empty()) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the start of the last character, so
    // that it is decoded and removed whole.
    std::size_t start = out.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(out[start]) & 0xC0) == 0x80) --start;
    if (!unicode::is_white_space(unicode::decode_at(out, start).ch)) break;
    out.resize(start);
  }
  out.append(kEllipsis);
  return out;
}

std::string sql_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('\'');
  for (const char c : text) {
    // Doubles an inner quote: it's becomes 'it''s'.
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::vector<std::string> sql_quote_each(std::span<const std::string> texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(sql_quote(t));
  return out;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // `char` may be signed, and a negative value would index before `kDigits`; as unsigned, 0xAF
    // gives 10 and 15, hence "af".
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

}  // namespace qv::index
