/*
 * Checks, writes and cuts UTF-8. Validation alternates between skipping a run of ASCII and
 * checking one longer sequence in full, and it stops at the first malformed one. Cutting looks
 * only at byte patterns, so it relies on its input being valid already.
 */
#include "base/utf8.h"

#include <cstdint>

#include "base/byte_scan.h"

namespace qv::utf8 {

std::size_t ascii_prefix(std::string_view s) {
  // The first test looks at a whole eight-byte word for a set high bit, the second at single
  // bytes.
  return bytes::find_first(
      s, 0, [](std::uint64_t w) { return w & bytes::kHighs; },
      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    i += ascii_prefix(s.substr(i));  // most of every note
    if (i == s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
      n = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4, min = 0x10000;
    } else {
      return false;
    }
    if (i + n > s.size()) return false;
    // The shift leaves the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Without the `min` test C0 80 would pass as a second spelling of U+0000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte left out. Cutting "aé" (61 C3 A9) at 2 finds A9 there, steps back
  // to C3 and keeps "a".
  std::size_t end = max_bytes;
  // Back over continuation bytes to the start of the character that would be cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace qv::utf8
