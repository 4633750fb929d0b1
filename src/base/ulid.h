// ULIDs: 26-character, time-ordered identifiers used for note ids, lease holder ids, tokens and
// the names of temporary files. 48 bits of milliseconds since 1970 followed by 80 random bits from
// the system's cryptographic source, written in Crockford's base 32.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace qv::core {

// A fresh ULID stamped with core::now() (or the test source's next value).
std::string new_ulid();

// True when `text` has the ULID form: 26 characters of Crockford base 32, first one 0-7.
bool is_ulid(std::string_view text);

}  // namespace qv::core

namespace qv::testing_hooks {

// Replaces the ULID source until the guard is dropped; guards do not nest. Meant for tests only.
class ScopedUlids {
 public:
  explicit ScopedUlids(std::function<std::string()> source);
  // A deterministic source: the current clock's milliseconds and a counter 1, 2, 3... as the
  // random part, so successive ids stay distinct and ordered.
  ScopedUlids();
  ~ScopedUlids();
  ScopedUlids(const ScopedUlids&) = delete;
  ScopedUlids& operator=(const ScopedUlids&) = delete;
};

}  // namespace qv::testing_hooks
