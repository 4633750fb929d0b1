/*
 * Checks for getenv's null, meaning unset, before building the string_view, which must not be
 * given null.
 */
#include "base/env_switch.h"

#include <cstdlib>
#include <string_view>

#include "base/utf8.h"

namespace qv::lib {

bool switched_on(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return false;
  const std::string_view text(value);
  return !text.empty() && text != "0" && utf8::valid(text);
}

}  // namespace qv::lib
