/*
 * Checks the usage log from recording a call to the finished report, at fixed moments and in fixed
 * time zones. The fixture's helpers move a fake clock, since both `record` and `summarize` take
 * their time from it. The first tests use the log directly and cover windows, tallies, streaks and
 * the removal of old rows. The last ones go through `Cortex`, whose calls are queued and written
 * by a background writer, and check that none is lost.
 */
#include "core/usage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "core/access.h"
#include "core/cortex.h"
#include "core/folders.h"
#include "testing/temp_dir.h"
#include "testing/time_zone.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

// Berlin has a clock change, which the windows must survive.
using testing::ScopedTimeZone;

// 2026-03-10 12:00:00 in Berlin (UTC+1): a Tuesday.
constexpr std::int64_t kNoon = 1773140400;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

class UsageTest : public ::testing::Test {
 protected:
  // `root` is declared after `dir`, the clock and the time zone, so all three exist when the
  // folder is set up here.
  UsageTest() : root(core::init_cortex(dir / "cortex").value()) {}

  UsageLog open_log() { return usage::open(core::state_dir(root) / "usage.sqlite").value(); }
  // `record` takes no time argument, so the clock is moved to the wanted moment first. It stays
  // there afterwards, and a test that then summarizes directly must set it again.
  void call_at(UsageLog& log, std::int64_t at, const char* agent, const char* tool, bool ok = true) {
    clock.set(core::TimePoint(std::chrono::seconds(at)));
    ASSERT_TRUE(usage::record(log, agent, tool, ok));
  }
  // Puts the clock back to noon, so the window ends on the same day wherever the last recorded
  // call left it.
  UsageReport report(UsageLog& log, std::uint32_t days) {
    clock.set(core::TimePoint(std::chrono::seconds(kNoon)));
    return usage::summarize(log, days).value();
  }

  ScopedTimeZone tz{"Europe/Berlin"};
  testing_hooks::ScopedClock clock{kNoon};
  testing::TempDir dir;
  fs::path root;
};

TEST_F(UsageTest, EmptyLogListsEveryDateOfTheWindow) {
  auto r = usage::report(root, 3).value();  // no usage.sqlite at all
  nlohmann::ordered_json j = r;
  EXPECT_EQ(j.dump(),
            R"({"days":3,"since":"2026-03-08","total":0,"failed":0,"first_call":null,"last_call":null,)"
            R"("agents":[],"tools":[],"daily":[{"date":"2026-03-08","calls":0,"agents":[]},)"
            R"({"date":"2026-03-09","calls":0,"agents":[]},{"date":"2026-03-10","calls":0,"agents":[]}],)"
            R"("hours":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"active_days":0,)"
            R"("current_streak":0,"longest_streak":0})");
  // Reporting on a missing file must not create it. The log opened next does create it, and its
  // empty report has to be equal.
  EXPECT_FALSE(fs::exists(core::state_dir(root) / "usage.sqlite"));
  auto log = open_log();
  EXPECT_EQ(usage::summarize(log, 3).value(), r);
  // The number of days is held between 1 and 366. Today counts as one of them, so 366 days reach
  // back 365, from 2026-03-10 to 2025-03-10.
  EXPECT_EQ(report(log, 0).days, 1u);
  EXPECT_EQ(report(log, 1000).days, 366u);
  EXPECT_EQ(report(log, 1000).since, "2025-03-10");
}

TEST_F(UsageTest, ReportCountsTalliesAndOrders) {
  auto log = open_log();
  const std::int64_t midnight = kNoon - 12 * kHour;
  call_at(log, midnight - 30 * 60, "codex", "search_memory");  // 23:30 yesterday
  call_at(log, midnight + 15 * 60, "codex", "write_memory");   // 00:15 today
  call_at(log, midnight + 9 * kHour, "claude-code", "search_memory", false);
  call_at(log, midnight + 9 * kHour + 5, "claude-code", "search_memory");
  call_at(log, midnight + 10 * kHour, "claude-code", "wake_up");
  call_at(log, midnight + 11 * kHour, "codex", "search_memory");

  auto one = report(log, 1);
  // Six calls are recorded, but the one at 23:30 belongs to yesterday, so a window of one day
  // counts 5.
  EXPECT_EQ(one.total, 5u);
  EXPECT_EQ(one.failed, 1u);
  EXPECT_EQ(one.first_call, "2026-03-09T22:30:00Z");  // the earliest row, outside the window
  EXPECT_EQ(one.last_call, "2026-03-10T10:00:00Z");
  // Hours are those of the local clock: the call at 00:15 in Berlin falls in hour 0, although it
  // is 23:15 in UTC.
  EXPECT_EQ(one.hours[0], 1u);
  EXPECT_EQ(one.hours[9], 2u);
  EXPECT_EQ(one.busiest_hour(), 9u);
  nlohmann::ordered_json agents = one.agents;
  EXPECT_EQ(agents.dump(),
            R"([{"name":"claude-code","calls":3,"failed":1,"last":"2026-03-10T09:00:00Z"},)"
            R"({"name":"codex","calls":2,"failed":0,"last":"2026-03-10T10:00:00Z"}])");
  nlohmann::ordered_json tools = one.tools;
  EXPECT_EQ(tools[0]["name"], "search_memory");
  // The failed call is included: 09:00:00, 09:00:05 and 11:00 make 3.
  EXPECT_EQ(tools[0]["calls"], 3);

  auto two = report(log, 2);
  EXPECT_EQ(two.total, 6u);
  EXPECT_EQ(two.hours[23], 1u);
  // Daily counts follow the order of the report's agent list. Over two days both agents have 3
  // calls, and claude-code still comes first.
  EXPECT_EQ(two.daily[0].agents, (std::vector<std::uint64_t>{0, 1}));  // claude-code, codex
  EXPECT_EQ(two.daily[1].agents, (std::vector<std::uint64_t>{3, 2}));
  // Equal maxima: the earlier hour, the later day.
  for (int hour : {14, 14, 16, 17}) call_at(log, midnight - kDay + hour * kHour, "codex", "a");
  // Yesterday now has the 23:30 call and four more, 5 against today's 5. Hours 9 and 14 have 2
  // calls each.
  auto tie = report(log, 2);
  EXPECT_EQ(tie.daily[0].calls, 5u);
  EXPECT_EQ(tie.daily[1].calls, 5u);
  EXPECT_EQ(tie.busiest_day(), &tie.daily[1]);
  EXPECT_EQ(tie.hours[14], 2u);
  EXPECT_EQ(tie.busiest_hour(), 9u);
}

TEST_F(UsageTest, Streaks) {
  struct Case {
    const char* name;
    std::vector<int> days_ago;
    std::uint32_t current, longest, active;
  };
  // A current streak may end today or yesterday, so a day still without calls doesn't break it.
  // With calls 0, 2 and 3 days ago, the gap leaves a current streak of 1, a longest of 2 and 3
  // active days.
  const Case cases[] = {
      {"four days before today", {1, 2, 3, 4}, 4, 4, 4},
      {"and today", {0, 1, 2, 3, 4}, 5, 5, 5},
      {"today after a gap", {0, 2, 3}, 1, 2, 3},
      {"ended two days ago", {2, 3}, 0, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file; otherwise the days of earlier cases would fill the gaps of
    // later ones.
    testing::TempDir other;
    auto log = usage::open(other / "usage.sqlite").value();
    for (int ago : c.days_ago) call_at(log, kNoon - ago * kDay, "codex", "wake_up");
    auto r = report(log, 7);
    EXPECT_EQ(r.current_streak, c.current);
    EXPECT_EQ(r.longest_streak, c.longest);
    EXPECT_EQ(r.active_days, c.active);
  }
}

TEST_F(UsageTest, WindowSpansAClockChange) {
  // Berlin moves to summer time on 2026-03-29; the window of 2 days on 03-30 still starts at
  // local midnight of 03-29 (23:00 UTC on 03-28).
  auto log = open_log();
  call_at(log, 1774738800 - 1, "codex", "a");  // 23:59:59 local on 03-28
  call_at(log, 1774738800, "codex", "a");      // 00:00 local on 03-29
  // This is 126,000 seconds, or 35 hours, after the window's start: 23 for the short day and 12
  // for today. Going back a fixed 24 hours from today's midnight would start the window an hour
  // early and count the first call too.
  clock.set(core::TimePoint(std::chrono::seconds(1774864800)));  // 03-30 12:00 local (UTC+2)
  auto r = usage::summarize(log, 2).value();
  EXPECT_EQ(r.since, "2026-03-29");
  EXPECT_EQ(r.total, 1u);
  EXPECT_EQ(r.daily[0].calls, 1u);
}

TEST_F(UsageTest, DayWhoseMidnightIsSkipped) {
  // Havana jumps from 23:59:59 on 03-07 to 01:00 on 03-08: the window still holds that day only.
  ScopedTimeZone havana("America/Havana");
  auto log = open_log();
  call_at(log, 1772942400, "codex", "a");  // 23:00 on 03-07
  // Only 3600 seconds after the call before it, though the local clock has moved on by two hours.
  call_at(log, 1772946000, "codex", "a");  // 01:00 on 03-08
  // 06:00 local time on 03-08, five hours after the second call.
  clock.set(core::TimePoint(std::chrono::seconds(1772964000)));
  auto r = usage::summarize(log, 1).value();
  EXPECT_EQ(r.since, "2026-03-08");
  EXPECT_EQ(r.total, 1u);
  EXPECT_EQ(r.hours[1], 1u);
}

TEST_F(UsageTest, OldRowsGoAtTheNextWritableOpening) {
  {
    auto log = open_log();
    // One second past the retention limit; the next row lies exactly on it and must stay.
    call_at(log, kNoon - usage::kRetentionSeconds - 1, "codex", "old");
    call_at(log, kNoon - usage::kRetentionSeconds, "codex", "kept");
  }
  // `call_at` left the clock at the time of the old rows, where neither would yet be too old.
  clock.set(core::TimePoint(std::chrono::seconds(kNoon)));
  auto before = usage::open_existing(root).value();
  ASSERT_TRUE(before);
  // Opening an existing log only to read it removes nothing: the first call, which is taken from
  // the earliest row even outside the window, is still the old one.
  EXPECT_EQ(usage::summarize(*before, 366).value().first_call, core::rfc3339_utc(kNoon - usage::kRetentionSeconds - 1));
  auto log = open_log();
  EXPECT_EQ(usage::summarize(log, 366).value().first_call, core::rfc3339_utc(kNoon - usage::kRetentionSeconds));
}

TEST_F(UsageTest, FileWithoutTheTableIsAnEmptyReport) {
  sqlite::Connection::open(core::state_dir(root) / "usage.sqlite", sqlite::OpenMode::read_write_create)
      .value()
      .execute_script("CREATE TABLE other (x);")
      .value();
  // The Result holds a value, but the optional inside it is empty: a file without the table counts
  // as no log, not as an error.
  EXPECT_FALSE(usage::open_existing(root).value());
  EXPECT_EQ(usage::report(root, 1).value().total, 0u);
}

TEST_F(UsageTest, OpenFailsWithSqliteError) {
  // SQLite can create a missing file but not the folder it belongs in.
  auto r = usage::open(dir / "missing-folder/usage.sqlite");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::Sqlite);
}

TEST_F(UsageTest, CortexLogsAgentCallsOnly) {
  auto cortex = Cortex::assemble({root, {}, {}, own(std::make_unique<UsageLog>(open_log()))});
  cortex->log_call(Actor::human(), "write_memory", true);
  cortex->log_call(Actor::agent("codex"), "write_memory", false);
  auto r = cortex->usage_report(1).value();
  EXPECT_EQ(r.total, 1u);
  EXPECT_EQ(r.failed, 1u);
  EXPECT_EQ(r.agents.at(0).name, "codex");
  EXPECT_EQ(r.tools.at(0).name, "write_memory");
  auto without = Cortex::assemble({root});
  without->log_call(Actor::agent("codex"), "x", true);  // no log: nothing happens
}

TEST_F(UsageTest, CallsLoggedAtOnceAreAllInTheReportAndTheFile) {
  constexpr int kThreads = 8, kCalls = 50;
  {
    auto cortex = Cortex::assemble({root, {}, {}, own(std::make_unique<UsageLog>(open_log()))});
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
      callers.emplace_back([&, t] {
        for (int c = 0; c < kCalls; ++c) cortex->log_call(Actor::agent("agent-" + std::to_string(t)), "search_memory", c % 2 == 0);
      });
    for (auto& caller : callers) caller.join();
    // A report right after the calls counts every one of them.
    auto r = cortex->usage_report(1).value();
    EXPECT_EQ(r.total, std::uint64_t{kThreads * kCalls});
    // Even values of `c` succeed and odd ones fail, so each thread has 25 failures in 50 calls:
    // 200 of 400 in all.
    EXPECT_EQ(r.failed, std::uint64_t{kThreads * kCalls / 2});
    EXPECT_EQ(r.agents.size(), std::size_t{kThreads});
    // These ten may still be queued when the scope ends, and ending the handle has to write them.
    // The file must then hold 410 calls.
    for (int c = 0; c < 10; ++c) cortex->log_call(Actor::agent("late"), "list_recent", true);
  }
  // The calls still queued when the handle ended are in the file too.
  EXPECT_EQ(usage::report(root, 1).value().total, std::uint64_t{kThreads * kCalls + 10});
}

TEST_F(UsageTest, QueuedCallsReachTheFileWhileTheHandleLives) {
  // The handle stays alive to the end of the test, so the writing done when it ends can't account
  // for the rows seen here.
  auto cortex = Cortex::assemble({root, {}, {}, own(std::make_unique<UsageLog>(open_log()))});
  cortex->log_call(Actor::agent("codex"), "search_memory", true);
  cortex->log_call(Actor::agent("codex"), "get_note", true);
  // Another process reads the file: the writer writes the batch without being asked.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (usage::report(root, 1).value().total < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(usage::report(root, 1).value().total, 2u);
}

TEST_F(UsageTest, FailedRecordIsOneLineOnStandardError) {
  auto log = open_log();
  // With the table gone after the log was opened, the insert fails while the connection itself
  // still works.
  ASSERT_TRUE(log.db().execute_script("DROP TABLE calls;"));
  auto cortex = Cortex::assemble({root, {}, {}, own(std::make_unique<UsageLog>(std::move(log)))});
  ::testing::internal::CaptureStderr();
  cortex->log_call(Actor::agent("codex"), "x", true);
  cortex.reset();  // the handle's end writes what is still queued
  // Read only after the reset, as the message may come from the writer as late as that. The exact
  // comparison also rules out a second line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quillvane: couldn't log a call: index error: no such table: calls\n");
}

TEST_F(UsageTest, CortexReportReadsTheFileWithoutAnOpenLog) {
  {
    auto log = open_log();
    call_at(log, kNoon - kHour, "codex", "a");
  }
  // Given only the root, the report has to come from the file, which the closed log above left
  // behind; an open log must give the same total.
  auto without = Cortex::assemble({root});
  EXPECT_EQ(without->usage_report(1).value().total, 1u);
  auto with = Cortex::assemble({root, {}, {}, own(std::make_unique<UsageLog>(open_log()))});
  EXPECT_EQ(with->usage_report(1).value().total, 1u);
}

}  // namespace
}  // namespace qv
