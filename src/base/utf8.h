// UTF-8 validity: the one check behind every "is this text?" decision of the note readers.
#pragma once

#include <string>
#include <string_view>

namespace qv::utf8 {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool valid(std::string_view bytes);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF).
void append(std::string& out, char32_t cp);

}  // namespace qv::utf8
