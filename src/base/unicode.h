// Unicode character classes and lower-casing for the text that search and chunking cut into
// words. The rules for what counts as white space, a letter or a word character are part of the
// index's format (they decide which terms and chunks exist), so they live in one place.
//
// Text is UTF-8. A byte that does not begin a valid UTF-8 sequence decodes as one U+FFFD of
// length 1, which is neither white space nor a word character; slicing by the returned lengths
// therefore keeps the original bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::unicode {

// One decoded character and the number of bytes it took.
struct Decoded {
  char32_t ch;
  std::size_t len;
};

// Decodes the character at byte `pos` of `text` (pos < text.size()).
Decoded decode_at(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of `ch` to `out`.
void append_utf8(std::string& out, char32_t ch);

// The Unicode White_Space property.
bool is_white_space(char32_t ch);
// ASCII letter or digit, Unicode alphabetic (from U+00AA on) or numeric (Nd, Nl, No; from U+00B2 on).
bool is_word_char(char32_t ch);
// ASCII letter or Unicode alphabetic character.
bool is_letter(char32_t ch);
// The Unicode Uppercase and Lowercase properties.
bool is_upper(char32_t ch);
bool is_lower(char32_t ch);

// Full Unicode lower-casing (final sigma included), with an ASCII fast path.
std::string lower(std::string_view text);

// Number of characters (code points as decoded above).
std::size_t char_count(std::string_view text);

// `text` without Unicode white space at either end.
std::string_view trim(std::string_view text);

}  // namespace qv::unicode
