// Comparing program versions, as the host hand-over and the update check do.
#pragma once

#include <string_view>

namespace qv::lib {

// True exactly when version `a` is lower than version `b`. Each text is cut at its first "-" or
// "+", split at ".", and each piece read as an unsigned decimal number (empty, not all digits or
// too large counts as 0); the lists are compared piece by piece, and a list that is a prefix of
// the other is the lower. Never fails.
bool version_less(std::string_view a, std::string_view b);

}  // namespace qv::lib
