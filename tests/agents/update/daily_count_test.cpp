/*
 * Checks when the daily count is due, how it is recorded and when it travels as the
 * "quillvane-count" request header. count_due gives the header's value or nothing, and
 * mark_counted writes the current day to a file of its own for each kind, which makes that kind
 * not due until its date changes. The later tests run the release check against a local server and
 * read the headers it received. Tests that need the count to be due unset both opt-out variables
 * first, since a value from the developer's environment would switch it off.
 */
#include "agents/update/daily_count.h"

#include <gtest/gtest.h>

#include "agents/update/release_check.h"
#include "base/clock.h"
#include "testing/release_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/time_zone.h"

namespace qv::settings {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

constexpr std::int64_t k2025_05_01_2300 = 1746140400;  // 2025-05-01T23:00:00Z

TEST(DailyCount, IsDueOncePerUtcDayAndTheRecordIsExactlyTheDay) {
  TempDir dir;
  ScopedEnv env({{"QUILLVANE_NO_COUNT", std::nullopt}, {"DO_NOT_TRACK", std::nullopt}, {"TZ", "EST5"}});
  testing_hooks::ScopedClock clock(k2025_05_01_2300);
  const auto data = dir / "data";  // made by the first record
  EXPECT_EQ(count_due(data, CountKind::cli), "cli");
  mark_counted(data, CountKind::cli);
  EXPECT_EQ(dir.read("data/daily-count-cli.json"), "{\n  \"day\": \"2025-05-01\"\n}");
  EXPECT_EQ(count_due(data, CountKind::cli), std::nullopt);
  // Each kind has its own record, so counting the console program leaves the others due.
  EXPECT_EQ(count_due(data, CountKind::windows), "windows");
  // 19:00 in a zone five hours behind: the local date is the same, the UTC day is not.
  clock.advance(std::chrono::hours(1));
  EXPECT_EQ(today(CountKind::cli), "2025-05-02");
  EXPECT_EQ(count_due(data, CountKind::cli), "cli");
}

TEST(DailyCount, TheDesktopCountsByTheLocalDate) {
  TempDir dir;
  ScopedEnv env({{"QUILLVANE_NO_COUNT", std::nullopt}, {"DO_NOT_TRACK", std::nullopt}});
  testing::ScopedTimeZone zone("EST5");
  testing_hooks::ScopedClock clock(k2025_05_01_2300);  // 18:00 on 1 May here
  // At this moment it is 1 May both in UTC and locally, so the two kinds record the same day and
  // differ only once the clock moves.
  for (auto kind : {CountKind::cli, CountKind::linux}) mark_counted(dir.path(), kind);
  EXPECT_EQ(dir.read("daily-count-linux.json"), "{\n  \"day\": \"2025-05-01\"\n}");
  clock.advance(std::chrono::hours(1));  // 2 May on the UTC clock, still 1 May here
  EXPECT_EQ(count_due(dir.path(), CountKind::cli), "cli");
  EXPECT_EQ(count_due(dir.path(), CountKind::linux), std::nullopt);
  // Six hours after 23:00 UTC it is 05:00 UTC on 2 May, which is 00:00 in this zone.
  clock.advance(std::chrono::hours(5));  // midnight here
  EXPECT_EQ(today(CountKind::linux), "2025-05-02");
  EXPECT_EQ(count_due(dir.path(), CountKind::linux), "linux");
}

TEST(DailyCount, AnyRecordButTodaysExactDayLeavesTheCountDue) {
  TempDir dir;
  ScopedEnv env({{"QUILLVANE_NO_COUNT", std::nullopt}, {"DO_NOT_TRACK", std::nullopt}});
  testing_hooks::ScopedClock clock(k2025_05_01_2300);
  // The recorded day is compared for equality, not order: a later day leaves the count due just as
  // an earlier one does, and so does a leading space. Other keys in the record are ignored.
  struct Case {
    const char* text;
    bool due;
  } cases[] = {
      {R"({"day": "2025-04-30"})", true},     {R"({"day": "2025-05-02"})", true},
      {R"({"day": " 2025-05-01"})", true},    {"not json", true},
      {R"({})", true},                        {"", true},
      {R"({"day": "2025-05-01", "x": {"y": [1, null]}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dir.write("daily-count-cli.json", c.text);
    EXPECT_EQ(count_due(dir.path(), CountKind::cli).has_value(), c.due);
  }
}

TEST(DailyCount, EitherSwitchTurnsCountingOffUnlessEmptyOrZero) {
  TempDir dir;
  // Only unset, empty and exactly "0" leave counting on, so "00", " 0" and even "no" turn it off.
  // One variable set to "0" doesn't cancel the other.
  struct Case {
    std::optional<std::string> no_count, do_not_track;
    bool off;
  } cases[] = {
      {std::nullopt, std::nullopt, false}, {"0", std::nullopt, false}, {"", std::nullopt, false},
      {"1", std::nullopt, true},           {std::nullopt, "1", true},  {std::nullopt, "true", true},
      {std::nullopt, "00", true},          {" 0", std::nullopt, true}, {"0", "no", true},
  };
  for (const auto& c : cases) {
    ScopedEnv env({{"QUILLVANE_NO_COUNT", c.no_count}, {"DO_NOT_TRACK", c.do_not_track}});
    SCOPED_TRACE(c.no_count.value_or("unset") + " / " + c.do_not_track.value_or("unset"));
    EXPECT_EQ(count_opted_out(), c.off);
    // Nothing is ever recorded in this folder, so the count is due unless a switch turned it off.
    EXPECT_EQ(count_due(dir.path(), CountKind::cli).has_value(), !c.off);
  }
}

// The header on the requests of the release check.
TEST(DailyCount, GoesWithTheFirstManifestRequestOfTheDayAndAgainAfterAFailedOne) {
  TempDir dir;
  dir.write("site/latest.json", R"({"version": "0.9.2"})");
  testing::ReleaseServer server(dir / "site");
  // The release check takes no data folder as an argument; this variable keeps its records inside
  // the temporary folder.
  ScopedEnv env({{"QUILLVANE_DATA_DIR", (dir / "data").string()},
                 {"QUILLVANE_NO_COUNT", std::nullopt},
                 {"DO_NOT_TRACK", std::nullopt}});
  auto ask = [&] { return update::fetch_latest(server.base(), 10s).has_value(); };

  EXPECT_TRUE(ask());
  EXPECT_TRUE(ask());
  server.fail_next(1);
  {
    // A day later the count is due again. The failed request carries the header but records
    // nothing, so the next one carries it too, and the third goes without.
    testing_hooks::ScopedClock tomorrow(core::unix_now() + 86400);
    EXPECT_FALSE(ask());
    EXPECT_TRUE(ask());
    EXPECT_TRUE(ask());
  }
  {
    ScopedEnv off({{"DO_NOT_TRACK", "1"}});
    // Three days on, the count would be due, so a missing header can only come from the switch.
    testing_hooks::ScopedClock later(core::unix_now() + 3 * 86400);
    EXPECT_TRUE(ask());
  }
  {
    ScopedEnv off({{"QUILLVANE_NO_COUNT", "yes"}});
    testing_hooks::ScopedClock later(core::unix_now() + 3 * 86400);
    EXPECT_TRUE(ask());
  }
  // One entry for each request in order: two on the first day, three on the next, then one under
  // each switch.
  const std::vector<std::optional<std::string>> headers = {"cli", std::nullopt, "cli", "cli", std::nullopt,
                                                           std::nullopt, std::nullopt};
  // The sizes must agree before the loop uses the same index for both lists.
  ASSERT_EQ(server.requests().size(), headers.size());
  for (std::size_t i = 0; i < headers.size(); ++i) EXPECT_EQ(server.header(i, "quillvane-count"), headers[i]) << i;
}

// The console program's count is used up once the server answered, whatever its body; the
// desktop application's only by a check that succeeded, which a 204 (no release) is.
TEST(DailyCount, IsRecordedWhenTheServerAnsweredOrWhenTheCheckSucceeded) {
  struct Case {
    const char* what;
    int status;            // answered instead of the manifest; 0: the manifest
    const char* manifest;
    bool answered_records, checked_records;
  } cases[] = {
      {"a manifest", 0, R"({"version": "1.0.0"})", true, true},
      {"no release", 204, "", true, true},
      {"no manifest", 0, "<html>", true, false},
      {"a failed status", 500, "", false, false},
  };
  // Each way of recording is paired with the kind that uses it; the string is both the header's
  // value and part of the record's file name.
  const std::pair<update::Count, const char*> counts[] = {
      {{CountKind::cli, update::CountRecorded::once_answered}, "cli"},
      {{CountKind::linux, update::CountRecorded::once_checked}, "linux"},
  };
  for (const auto& c : cases) {
    for (const auto& [count, name] : counts) {
      SCOPED_TRACE(std::string(c.what) + ", " + name);
      TempDir dir;
      dir.write("site/latest.json", c.manifest);
      testing::ReleaseServer server(dir / "site");
      ScopedEnv env({{"QUILLVANE_DATA_DIR", (dir / "data").string()},
                     {"QUILLVANE_NO_COUNT", std::nullopt},
                     {"DO_NOT_TRACK", std::nullopt}});
      // Status 0 lets the server hand out the manifest. The 204 is set through fail_next as well,
      // though the check treats it as a success.
      if (c.status) server.fail_next(1, c.status);
      const auto fetched = update::fetch_release(server.base(), 10s, count);
      EXPECT_EQ(fetched.has_value(), c.checked_records);
      // The header is expected in all cases, because it is sent before the outcome is known.
      EXPECT_EQ(server.header(0, "quillvane-count"), name);
      // For the "<html>" body this expects a record for cli, as the server answered, and none for
      // linux, as the check failed.
      const bool recorded = count.recorded == update::CountRecorded::once_answered ? c.answered_records : c.checked_records;
      EXPECT_EQ(std::filesystem::exists(dir / "data" / ("daily-count-" + std::string(name) + ".json")), recorded);
    }
  }
}

}  // namespace
}  // namespace qv::settings
