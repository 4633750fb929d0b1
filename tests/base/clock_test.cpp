/*
 * Checks the clock helpers in both directions: seconds and time points to RFC 3339 text, text back
 * to seconds, the local calendar day, and the current time under a fixed clock. Two tests change
 * state that the whole process shares, the TZ variable and the clock, and put it back before they
 * end, because later tests read the same state.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace qv {
namespace {

TEST(ClockTest, Rfc3339IsUtcWithWholeSecondsAndZ) {
  EXPECT_EQ(core::rfc3339_utc(std::int64_t{0}), "1970-01-01T00:00:00Z");
  EXPECT_EQ(core::rfc3339_utc(std::int64_t{1772352900}), "2026-03-01T08:15:00Z");
  // 999 milliseconds past 08:15:00 still give 08:15:00, so the fraction is cut off and not
  // rounded.
  EXPECT_EQ(core::rfc3339_utc(core::TimePoint(std::chrono::milliseconds(1772352900999))), "2026-03-01T08:15:00Z");
}

// The offset is taken off to reach UTC: 10:15 at +02:00 and 03:15 at -05:00 are both 08:15. A
// fraction is dropped and a lower-case t may separate date and time, but a missing offset, a dot
// without digits or month 13 gives nullopt.
TEST(ClockTest, Rfc3339StampsParseWithAnyOffsetAndFraction) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"2026-03-01T08:15:00Z", 1772352900},
      {"2026-03-01T08:15:00.500+00:00", 1772352900},
      {"2026-03-01T10:15:00+02:00", 1772352900},
      {"2026-03-01t03:15:00-05:00", 1772352900},
      {"2026-03-01T08:15:00", std::nullopt},
      {"2026-03-01T08:15:00.Z", std::nullopt},
      {"2026-13-01T08:15:00Z", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core::parse_rfc3339(c.text), c.seconds) << c.text;
}

TEST(ClockTest, LocalDayFollowsTheTimeZone) {
  const char* old = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the text that getenv points to.
  std::string saved = old ? old : "";
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  // 03:00 UTC on March 1st is still February 28th in New York.
  EXPECT_EQ(core::local_day(1772334000), "2026-02-28");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(core::local_day(1772334000), "2026-03-01");
  // An unset TZ differs from an empty one, so a variable that wasn't there is removed again.
  if (old) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(ClockTest, ScopedClockFixesAndAdvancesTheTime) {
  {
    testing_hooks::ScopedClock clock(std::int64_t{1772352900});
    EXPECT_EQ(core::now_rfc3339(), "2026-03-01T08:15:00Z");
    clock.advance(std::chrono::minutes(1));
    EXPECT_EQ(core::unix_now(), 1772352960);
  }
  EXPECT_GT(core::unix_now(), 1772352960 - 86400 * 365 * 10);  // the system clock again
}

}  // namespace
}  // namespace qv
