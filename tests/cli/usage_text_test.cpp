/*
 * Compares the text and JSON usage reports with exact expected output. The fixture records eight
 * calls while moving a scoped clock, then leaves the clock at kNow. The drawing tests go through
 * render(), which turns a period into a number of days, reads the log back with usage::report and
 * lays it out with render_report. Dates, hours, streaks and ages all follow from that clock and
 * the UTC zone, so changing one fixture call shifts the expected text of several tests.
 */
#include "cli/usage_text.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/unicode.h"
#include "cli/usage_command.h"
#include "core/folders.h"
#include "mcp/json_writer.h"
#include "testing/temp_dir.h"
#include "testing/time_zone.h"

namespace qv::usage {
namespace {

using Lines = std::vector<std::string>;

// 2026-03-10 14:30:00 UTC, a Tuesday.
constexpr std::int64_t kNow = 1773153000;

// Plain second arithmetic from 2026-03-01 00:00 UTC with no range check: at(-8, 8) is 20 February
// 08:00.
std::int64_t at(int day, int hour, int minute = 0) {
  // Days of March 2026 (day 0 and below reach back into February).
  return 1772323200 + (day - 1) * 86400 + hour * 3600 + minute * 60;
}

// Blank lines stay as empty strings, so an index here is the line's place in the drawing; the
// final newline adds no entry.
Lines lines_of(const std::string& text) {
  Lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A cortex whose usage log holds a few calls of two agents: one in February, the rest in March
// up to today; one call failed.
class UsageText : public ::testing::Test {
 protected:
  UsageText() {
    auto log = usage::open(core::state_dir(root_) / "usage.sqlite").value();
    // ASSERT_TRUE leaves its function with a bare return, which a constructor can't use, so the
    // lambda gives it a void function.
    auto call = [&](std::int64_t when, const char* agent, const char* tool, bool ok = true) {
      // record() is given no time, so the clock must be moved to the call's moment first.
      clock_.set(core::TimePoint(std::chrono::seconds(when)));
      ASSERT_TRUE(usage::record(log, agent, tool, ok));
    };
    call(at(-8, 8), "claude-code", "search_memory");
    call(at(1, 9), "claude-code", "get_note");
    for (int m : {10, 20, 30}) call(at(9, 9, m), "claude-code", "search_memory");
    call(at(10, 10), "claude-code", "write_memory", false);
    call(at(10, 14), "codex", "search_memory");
    call(at(10, 14, 5), "codex", "search_memory");
    // Ends at 14:30, after the last call at 14:05, so ages come out positive.
    clock_.set(core::TimePoint(std::chrono::seconds(kNow)));
  }

  // Takes today from the scoped clock at each call, so a test that moves clock_ first gets the
  // report of another day.
  std::string render(UsagePeriod period, unsigned columns, bool colour = false) {
    const LocalNow now = LocalNow::of(core::now());
    auto report = usage::report(root_, period_dates(period, now.today).report_days);
    EXPECT_TRUE(report);
    return render_report(*report, period, "/work/brain", now, columns, colour);
  }

  // Members are built in this order before the constructor body runs: zone and clock are set
  // before the cortex is made, and root_ needs dir_.
  testing::ScopedTimeZone tz_{"UTC"};
  testing_hooks::ScopedClock clock_{kNow};
  testing::TempDir dir_;
  std::filesystem::path root_ = core::init_cortex(dir_ / "brain").value();
};

// The February call falls outside, which leaves 7 calls on the 1st, 9th and 10th: 3 active days of
// the 10 so far. The 9th and 10th tie at 3 calls and the later one is named. In the bars, codex
// has 2 calls against 5, so 12 of 30 cells are filled; in the hour chart, 09:00 has the peak of 4,
// so the single call at 10:00 reaches two eighths. Past days without calls are dotted, days to
// come stay blank.
TEST_F(UsageText, ThisMonth) {
  EXPECT_EQ(render({UsagePeriod::Kind::Month}, 80),
            "Agent activity /work/brain  this month\n"
            "\n"
            "  Mon  Tue  Wed  Thu  Fri  Sat  Sun\n"
            "                                1\n"
            "                                ▒▒▒\n"
            "  2    3    4    5    6    7    8\n"
            "  ···  ···  ···  ···  ···  ···  ···\n"
            "  9    10   11   12   13   14   15\n"
            "  ███  ███\n"
            "  16   17   18   19   20   21   22\n"
            "\n"
            "  23   24   25   26   27   28   29\n"
            "\n"
            "  30   31\n"
            "\n"
            "\n"
            "                   Less · ░ ▒ ▓ █ More\n"
            "\n"
            "Calls           7 (1 failed)           Active days      3/10\n"
            "Current streak  2 days                 Longest streak   2 days\n"
            "Favorite agent  claude-code (5 calls)  Most active day  Tue Mar 10 (3 calls)\n"
            "Peak hour       09:00\n"
            "\n"
            "Agents\n"
            "  claude-code  ██████████████████████████████       5  4h ago   1 failed\n"
            "  codex        ████████████··················       2  25m ago\n"
            "\n"
            "Tools\n"
            "  search_memory  ██████████████████████████████       5\n"
            "  get_note       ██████························       1\n"
            "  write_memory   ██████························       1    1 failed\n"
            "\n"
            "Hour of day\n"
            "           █▂   ▄\n"
            "  0     6     12    18\n");
}

// Only the 10th counts here, so the streak is 1 day although the 9th was active too, and codex
// leads with 2 calls to 1. The strip stops at the current hour, 14.
TEST_F(UsageText, TodayDrawsTheHourStripAndNoHourSection) {
  const std::string text = render({UsagePeriod::Kind::Today, 1}, 80);
  const Lines lines = lines_of(text);
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[0], "Agent activity /work/brain  today");
  EXPECT_EQ(lines[2], "  ·· ·· ·· ·· ·· ·· ·· ·· ·· ·· ▒▒ ·· ·· ·· ██");
  EXPECT_EQ(lines[3], "  00                06                12                18");
  EXPECT_EQ(lines[5], std::string(58, ' ') + "Less · ░ ▒ ▓ █ More");
  EXPECT_EQ(lines[7], "Calls           3 (1 failed)     Active days      1/1");
  EXPECT_EQ(lines[8], "Current streak  1 day            Longest streak   1 day");
  EXPECT_EQ(lines[9], "Favorite agent  codex (2 calls)  Most active day  Tue Mar 10 (3 calls)");
  EXPECT_EQ(lines[10], "Peak hour       14:00");
  EXPECT_EQ(text.find("Hour of day"), std::string::npos);
  // Narrower than the strip: one glyph an hour.
  const Lines narrow = lines_of(render({UsagePeriod::Kind::Today, 1}, 60));
  // Two glyphs an hour need 2 + 24 * 3 - 1 = 73 columns for a whole day; one glyph needs 49 and
  // fits in 60.
  EXPECT_EQ(narrow[2], "  · · · · · · · · · · ▒ · · · █");
  EXPECT_EQ(narrow[3], "  00          06          12          18");
}

TEST_F(UsageText, WeekGrids) {
  const Lines week = lines_of(render({UsagePeriod::Kind::Days, 7}, 80));
  // The seven days run from Wednesday the 4th to Tuesday the 10th and so touch two calendar weeks:
  // Monday and Tuesday are filled only in the second column, the other weekdays only in the first.
  EXPECT_EQ(Lines(week.begin(), week.begin() + 10),
            (Lines{"Agent activity /work/brain  last 7 days", "", "Mon     ██", "        ██", "Wed  ··", "     ··",
                   "Fri  ··", "     ··", "Sun  ··", "     Less · ░ ▒ ▓ █ More"}));

  // The whole year, one column a week from the week of 1 January; days after today blank.
  const Lines year = lines_of(render({UsagePeriod::Kind::Year}, 80));
  // 1 January 2026 is a Thursday, so the Monday to Wednesday rows start with a blank cell. The
  // shaded Friday is 20 February and the shaded Sunday is 1 March.
  EXPECT_EQ(Lines(year.begin() + 2, year.begin() + 11),
            (Lines{"     Jan Feb Mar  Apr May  Jun Jul Aug  Sep Oct Nov  Dec", "Mon   ·········█", "      ·········█",
                   "Wed   ·········", "     ··········", "Fri  ·······▒··", "     ··········", "Sun  ········▒·",
                   std::string(5 + 53 - 16, ' ') + "Less · ░ ▒ ▓ █ More"}));

  // On a narrow terminal only the latest weeks that fit, never fewer than four.
  const Lines days = lines_of(render({UsagePeriod::Kind::Days, 366}, 40));
  EXPECT_EQ(unicode::char_count(days[3]), 5u + 34u);
  const Lines tiny = lines_of(render({UsagePeriod::Kind::Days, 366}, 4));
  // The four weeks start on 16 and 23 February and 2 and 9 March. The label stands over the
  // second, because that week holds 1 March.
  EXPECT_EQ(tiny[2], "      Mar");
  EXPECT_EQ(tiny[3], "Mon  ···█");
}

TEST_F(UsageText, ChartsStayInsideSixtyColumns) {
  for (auto kind : {UsagePeriod::Kind::Today, UsagePeriod::Kind::Month, UsagePeriod::Kind::Year}) {
    const Lines lines = lines_of(render({kind, 1}, 60));
    // The totals block is exempt from the limit, from its "Calls " line to the next blank line; at
    // 80 columns its widest line takes 76.
    bool totals = false;
    for (const auto& line : lines) {
      if (line.starts_with("Calls ")) totals = true;
      if (line.empty()) totals = false;
      if (!totals) {
        // Counts characters, not bytes, since the block glyphs take several bytes each.
        EXPECT_LE(unicode::char_count(line), 60u) << line;
      }
    }
  }
}

// Tells two kinds of emptiness apart: a log without a single call gets only a hint under the
// title, while a period without calls keeps its grid and totals and points to a longer period.
TEST_F(UsageText, EmptyAndQuietPeriods) {
  testing::TempDir other;
  auto fresh = core::init_cortex(other / "fresh").value();
  const LocalNow now = LocalNow::of(core::now());
  auto empty = usage::report(fresh, 10).value();
  EXPECT_EQ(render_report(empty, {UsagePeriod::Kind::Month}, "/x", now, 80, false),
            "Agent activity /x  this month\n\n"
            "No agent has used this cortex yet. Once one searches or saves a memory, its calls show up here.\n");

  clock_.set(core::TimePoint(std::chrono::seconds(at(40, 12))));  // 2026-04-09: April has no calls
  const std::string april = render({UsagePeriod::Kind::Month}, 80);
  EXPECT_TRUE(april.ends_with("Calls           0       Active days      0/9\n"
                              "Current streak  0 days  Longest streak   0 days\n"
                              "Favorite agent  —       Most active day  —\n"
                              "Peak hour       —\n"
                              "\n"
                              "No calls yet in this period: try --year.\n"))
      << april;
  EXPECT_NE(april.find("  ···  ···  ···  ···\n"), std::string::npos);
}

TEST_F(UsageText, ColoursOnlyWhenAsked) {
  const std::string plain = render({UsagePeriod::Kind::Month}, 80);
  const std::string coloured = render({UsagePeriod::Kind::Month}, 80, true);
  // Looking for the escape byte itself rules out every style at once.
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_TRUE(coloured.starts_with("\x1b[1mAgent activity\x1b[0m \x1b[90m/work/brain\x1b[0m  \x1b[90mthis month\x1b[0m\n"));
  EXPECT_NE(coloured.find("\x1b[32m███\x1b[0m"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[36mAgents\x1b[0m"), std::string::npos);
  EXPECT_NE(coloured.find("\x1b[33m1 failed\x1b[0m"), std::string::npos);
  // Trimming keeps the spaces inside a styled, padded label.
  EXPECT_NE(coloured.find("\x1b[90mSun  \x1b[0m"), std::string::npos);
}

// The edge cases of the layout helpers, which full reports reach only in part.
TEST_F(UsageText, Pieces) {
  EXPECT_EQ(thousands(0), "0");
  EXPECT_EQ(thousands(999), "999");
  EXPECT_EQ(thousands(1234), "1,234");
  EXPECT_EQ(thousands(1234567), "1,234,567");
  EXPECT_EQ(counted(1, "day"), "1 day");
  EXPECT_EQ(counted(0, "day"), "0 days");
  EXPECT_EQ(counted(1204, "call"), "1,204 calls");
  EXPECT_EQ(bars({0, 1, 8}, 8), " ▁█");
  // The peak is passed in, not taken from the values: a lone 3 against 8 draws three eighths, not
  // a full bar.
  EXPECT_EQ(bars({3}, 8), "▃");
  EXPECT_EQ(axis_labels(0, 24, 6), "0     6     12    18    ");
  EXPECT_EQ(pad_cells({}, 4), "");
  // Padding counts characters, so the two-byte é gets two spaces; a text wider than the cell is
  // kept whole and pushes the rest along.
  EXPECT_EQ(pad_cells({"ab", "é", "toolong"}, 3), "ab é  toolong");
  EXPECT_EQ(widest_text({"ab", "éé"}, 1), 2u);
  // The second argument is the least width, which is all that remains for an empty list.
  EXPECT_EQ(widest_text({}, 7), 7u);
  EXPECT_EQ(widest_count_name({UsageCount{"codex"}}, 2), 5u);
  // A peak of zero, as in a period without calls, must still draw dots.
  EXPECT_EQ(cell(0, 0, 2, false), "··");
  // One call in 100 still gets the lightest shade, so it can't be taken for a quiet day.
  EXPECT_EQ(cell(1, 100, 1, false), "░");
  EXPECT_EQ(cell(100, 100, 1, false), "█");
  EXPECT_EQ(hour_labels(0, 8), (Lines{"00", "", "", "", "", "", "06", ""}));
  const auto now = core::TimePoint(std::chrono::seconds(kNow));
  // A missing or unreadable time gives an empty age, and the list keeps its length so ages stay
  // matched to their rows.
  EXPECT_EQ(last_call_ages({UsageCount{"a", 1, 0, "2026-03-10T14:00:00Z"}, UsageCount{"b"}, UsageCount{"c", 1, 0, "x"}},
                           now),
            (Lines{"30m ago", "", ""}));
  // 30 February has the form of a date but isn't one, so it is dropped like "nope".
  auto dated = dated_days({UsageDay{"2026-03-01", 4, {}}, UsageDay{"2026-02-30", 1, {}}, UsageDay{"nope", 1, {}}});
  ASSERT_EQ(dated.size(), 1u);
  EXPECT_EQ(dated[0].second, 4u);
  EXPECT_EQ(period_label({UsagePeriod::Kind::Days, 1}), "last 1 day");
  EXPECT_EQ(period_label({UsagePeriod::Kind::Days, 30}), "last 30 days");
  // A number of days wins over a period flag given with it.
  EXPECT_EQ(choose_period({.today = false, .month = true, .year = false, .days = 5}).kind, UsagePeriod::Kind::Days);
}

// Two days means the 9th and 10th, so get_note, last called on the 1st, is absent, while
// first_call still reaches back to February. Each "agents" array under "daily" follows the order
// of the "agents" list: [1, 2] is claude-code 1, codex 2. Comparing text also fixes key order and
// indentation.
TEST_F(UsageText, JsonReport) {
  auto report = usage::report(root_, 2).value();
  EXPECT_EQ(json::write_pretty(json::Value(report)), R"({
  "days": 2,
  "since": "2026-03-09",
  "total": 6,
  "failed": 1,
  "first_call": "2026-02-20T08:00:00Z",
  "last_call": "2026-03-10T14:05:00Z",
  "agents": [
    {
      "name": "claude-code",
      "calls": 4,
      "failed": 1,
      "last": "2026-03-10T10:00:00Z"
    },
    {
      "name": "codex",
      "calls": 2,
      "failed": 0,
      "last": "2026-03-10T14:05:00Z"
    }
  ],
  "tools": [
    {
      "name": "search_memory",
      "calls": 5,
      "failed": 0,
      "last": "2026-03-10T14:05:00Z"
    },
    {
      "name": "write_memory",
      "calls": 1,
      "failed": 1,
      "last": "2026-03-10T10:00:00Z"
    }
  ],
  "daily": [
    {
      "date": "2026-03-09",
      "calls": 3,
      "agents": [
        3,
        0
      ]
    },
    {
      "date": "2026-03-10",
      "calls": 3,
      "agents": [
        1,
        2
      ]
    }
  ],
  "hours": [
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    3,
    1,
    0,
    0,
    0,
    2,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0
  ],
  "active_days": 2,
  "current_streak": 2,
  "longest_streak": 2
})");
}

}  // namespace
}  // namespace qv::usage
