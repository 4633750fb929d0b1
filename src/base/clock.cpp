/*
 * Gives the current time and turns instants into stamps and back. Every reading of the time goes
 * through now(), which returns a fixed time while a ScopedClock holds one, so the stamps and day
 * strings built on it follow along. The guard and now() share two atomics: a flag and a value in
 * milliseconds. The value is stored before the flag is raised, so a reader that sees the flag
 * finds a time already set.
 */
#include "base/clock.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

namespace qv::core {
namespace {

// The fixed time in milliseconds since 1970 while a test holds a ScopedClock.
std::atomic<bool> g_fixed{false};
std::atomic<std::int64_t> g_fixed_ms{0};

std::int64_t floor_seconds(TimePoint t) {
  // Rounds down, not towards zero, so times before 1970 land in the right second: -1500 ms gives
  // -2, where a plain cast would give -1.
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

TimePoint now() {
  if (g_fixed.load(std::memory_order_acquire)) {
    return TimePoint(std::chrono::milliseconds(g_fixed_ms.load(std::memory_order_acquire)));
  }
  return std::chrono::system_clock::now();
}

std::int64_t unix_now() { return floor_seconds(now()); }

std::string rfc3339_utc(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string rfc3339_utc(TimePoint t) { return rfc3339_utc(floor_seconds(t)); }

std::string now_rfc3339() { return rfc3339_utc(now()); }

std::optional<std::int64_t> parse_rfc3339(const std::string& s) {
  int year, month, day, hour, minute, second;
  int used = 0;
  // %n is reached only when every part before it matched, so used stays 0 otherwise. Requiring 19
  // also rejects short fields: "2026-3-01T12:00:05" converts all six numbers but ends at 18.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &used) != 6 ||
      used != 19) {
    return std::nullopt;
  }
  std::size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    ++i;
    std::size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (digits == 0) return std::nullopt;
  }
  std::int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && s[i + 3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(s.c_str() + i + 1, "%2d:%2d", &oh, &om) != 2 || oh > 23 || om > 59) return std::nullopt;
    // "12:00:00+02:00" gives an offset of 7200, which is subtracted at the end to reach 10:00:00
    // UTC.
    offset = (oh * 3600 + om * 60) * (s[i] == '+' ? 1 : -1);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Second 60 is let through for leap seconds; timegm carries it into the next minute.
  if (i != s.size() || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(::timegm(&tm)) - offset;
}


std::string local_day(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string today() { return local_day(unix_now()); }

}  // namespace qv::core

namespace qv::testing_hooks {

using core::g_fixed;
using core::g_fixed_ms;

ScopedClock::ScopedClock(core::TimePoint fixed) { set(fixed); }
ScopedClock::ScopedClock(std::int64_t unix_seconds) : ScopedClock(core::TimePoint(std::chrono::seconds(unix_seconds))) {}
// Clears the one shared flag, so an inner guard that ends would also release the outer one's time.
ScopedClock::~ScopedClock() { g_fixed.store(false, std::memory_order_release); }

void ScopedClock::set(core::TimePoint t) {
  g_fixed_ms.store(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count(),
                   std::memory_order_release);
  g_fixed.store(true, std::memory_order_release);
}

void ScopedClock::advance(std::chrono::milliseconds by) {
  g_fixed_ms.fetch_add(by.count(), std::memory_order_acq_rel);
}

}  // namespace qv::testing_hooks
