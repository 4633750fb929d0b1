// UTF-8 validity: the one check behind every "is this text?" decision of the note readers.
#pragma once

#include <string>
#include <string_view>

namespace qv::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool valid(std::string_view bytes);

// How many bytes at the start of `bytes` are ASCII, read eight at a time: most text is.
std::size_t ascii_prefix(std::string_view bytes);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
void append(std::string& out, char32_t cp);

// The longest start of `text` of at most `max_bytes` bytes that ends between two characters.
std::string_view prefix(std::string_view text, std::size_t max_bytes);

}  // namespace qv::utf8
