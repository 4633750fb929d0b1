// The program's clock: the current time, RFC 3339 UTC stamps and local day stamps. Tests can
// fix the clock (testing_hooks below) so that files carrying stamps can be compared byte for byte.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qv::core {

using TimePoint = std::chrono::system_clock::time_point;

// The current time (the fixed time while a test has fixed the clock).
TimePoint now();
// The current time in whole seconds since 1970-01-01 UTC.
std::int64_t unix_now();

// "2026-03-01T08:15:00Z": UTC, whole seconds, "Z".
std::string rfc3339_utc(std::int64_t unix_seconds);
std::string rfc3339_utc(TimePoint t);
std::string now_rfc3339();
// Seconds since 1970 of an RFC 3339 date-time ("2026-03-01T12:00:05Z", with an optional fraction
// and a "Z" or "+hh:mm" offset); none when the text is not one.
std::optional<std::int64_t> parse_rfc3339(const std::string& s);

// The local date of an instant as "%Y-%m-%d" (time zone from TZ / the system).
std::string local_day(std::int64_t unix_seconds);
std::string today();

}  // namespace qv::core

namespace qv::testing_hooks {

// Replaces the clock until the guard is dropped; guards do not nest. Meant for tests only.
class ScopedClock {
 public:
  explicit ScopedClock(core::TimePoint fixed);
  explicit ScopedClock(std::int64_t unix_seconds);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

  void set(core::TimePoint t);
  void advance(std::chrono::milliseconds by);
};

}  // namespace qv::testing_hooks
