/*
 * Folds A-Z to lower case one byte at a time; the comparison folds both sides as it goes, so it
 * copies neither text.
 */
#include "base/ascii.h"

#include <algorithm>

namespace qv::ascii {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace qv::ascii
