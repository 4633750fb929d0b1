// ASCII letter case, as protocols compare their names: header names, host names, schemes and
// media types. Bytes outside A-Z are never changed, whatever the locale.
#pragma once

#include <string>
#include <string_view>

namespace qv::ascii {

char lower(char c);
std::string lowered(std::string_view text);
// Equal but for the case of ASCII letters.
bool iequals(std::string_view a, std::string_view b);

}  // namespace qv::ascii
