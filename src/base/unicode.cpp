// Character classes come from ICU's property tables; only the decoding of UTF-8 is our own, so
// that an invalid byte costs one replacement character and never a failure.
#include "base/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace qv::unicode {

// The lead byte gives the length, the first payload bits and the smallest value that length may
// encode. For C3 A9 the lead leaves 3, and (3 << 6) | 0x29 is U+00E9. Every failure reports length
// 1, so a caller's loop always moves on and looks at the next byte afresh.
Decoded decode_at(std::string_view text, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t ch = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, ch = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, ch = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, ch = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  // A sequence cut off by the end of the text is not read past it: E2 82 alone decodes as two
  // replacement characters, one per byte.
  if (pos + len > text.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    ch = (ch << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return {0xFFFD, 1};
  return {ch, len};
}

// The inverse of decode_at for valid characters. Neither surrogates nor values past U+10FFFF are
// checked for here, so the caller must pass a real character.
void append_utf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

static bool ascii_alnum(char32_t ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool is_white_space(char32_t ch) {
  // ASCII is answered without a table lookup: the space, and tab to carriage return.
  if (ch < 0x80) return ch == ' ' || (ch >= 0x09 && ch <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(ch));
}

// The underscore is not a word character here, since the ASCII branch takes letters and digits
// only.
bool is_word_char(char32_t ch) {
  if (ch < 0x80) return ascii_alnum(ch);
  if (u_isUAlphabetic(static_cast<UChar32>(ch))) return true;
  // Numbers such as ² (U+00B2) or the Arabic-Indic digits are not alphabetic, so their general
  // category decides.
  switch (u_charType(static_cast<UChar32>(ch))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Alphabetic is wider than the letter categories: it also takes in letter numbers such as Ⅷ
// (U+2167).
bool is_letter(char32_t ch) {
  if (ch < 0x80) return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  return u_isUAlphabetic(static_cast<UChar32>(ch));
}

// Not the opposite of is_lower: digits and Chinese characters, for instance, are neither.
bool is_upper(char32_t ch) {
  if (ch < 0x80) return ch >= 'A' && ch <= 'Z';
  return u_isUUppercase(static_cast<UChar32>(ch));
}

bool is_lower(char32_t ch) {
  if (ch < 0x80) return ch >= 'a' && ch <= 'z';
  return u_isULowercase(static_cast<UChar32>(ch));
}

std::string lower(std::string_view text) {
  bool ascii = true;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // Through UTF-16, where ICU's full case mapping (final sigma, dotted capital I) works.
  std::u16string wide;
  // The byte count is enough room: no character takes more UTF-16 units than it took bytes, four
  // bytes becoming two units at most.
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto [ch, len] = decode_at(text, i);
    i += len;
    if (ch < 0x10000) {
      wide += static_cast<char16_t>(ch);
    } else {
      // Past U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which splits into
      // D83D and DE00.
      wide += static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
    }
  }
  // Lower-casing can lengthen a text, as İ becomes i and a combining dot, so the buffer is larger
  // than the input.
  std::vector<UChar> lowered(wide.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()),
                                 reinterpret_cast<const UChar*>(wide.data()),
                                 static_cast<int32_t>(wide.size()), "", &status);
  std::string out;
  if (U_FAILURE(status)) return std::string(text);  // cannot happen with a buffer this large
  out.reserve(static_cast<std::size_t>(n) + 8);
  for (int32_t i = 0; i < n; ++i) {
    char32_t ch = lowered[static_cast<std::size_t>(i)];
    // Joins a surrogate pair back into one character before encoding it; written separately, the
    // halves would be invalid UTF-8.
    if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < n) {
      const char32_t lo = lowered[static_cast<std::size_t>(++i)];
      ch = 0x10000 + ((ch - 0xD800) << 10) + (lo - 0xDC00);
    }
    // An invalid input byte was decoded as U+FFFD, so on this path it comes out as that
    // character's three bytes.
    append_utf8(out, ch);
  }
  return out;
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // The step uses the decoded length, so an invalid byte counts as one character.
  for (std::size_t i = 0; i < text.size(); ++n) i += decode_at(text, i).len;
  return n;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const auto [ch, len] = decode_at(text, begin);
    if (!is_white_space(ch)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    // Goes back over at most three continuation bytes, the most a character has. For a trailing
    // U+3000 (E3 80 80) it stops at E3, and the decoded length 3 reaches `end` exactly.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
           end - start < 4) {
      --start;
    }
    const auto [ch, len] = decode_at(text, start);
    if (start + len != end) {
      // An invalid tail byte: not white space.
      break;
    }
    if (!is_white_space(ch)) break;
    end = start;
  }
  // For a text of white space only, the first loop has taken `begin` to the end, so the result is
  // empty.
  return text.substr(begin, end - begin);
}

}  // namespace qv::unicode
