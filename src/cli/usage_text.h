// The usage report laid out for a terminal: the period a command line asks for, the heat map of
// that period (an hour strip for today, a month calendar, or a week grid), the totals, the bars of
// calls per agent and per tool and the sparkline of the calls by hour. Pure: the clock, the
// width and the colour choice are given.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "core/usage.h"

namespace qv::usage {

using Day = std::chrono::sys_days;  // a local calendar date

struct UsagePeriod {
  enum class Kind { Today, Month, Year, Days };
  Kind kind = Kind::Month;
  std::uint32_t days = 0;  // Days: how many, today included
};

// The dates a period covers: the report runs from `start` to today (`report_days` days); `end`
// may lie after today (the rest of the month or the year is drawn empty).
struct PeriodDates {
  Day start;
  Day end;
  std::uint32_t report_days = 1;
};

PeriodDates period_dates(const UsagePeriod& period, Day today);
// "today", "this month", "this year", "last 30 days".
std::string period_label(const UsagePeriod& period);

// The moment the report is drawn at, on the local clock.
struct LocalNow {
  core::TimePoint now;
  Day today;
  unsigned hour = 0;
  static LocalNow of(core::TimePoint now);
};

// The whole text report of `report` over `period` for the cortex `cortex` (shown as given),
// laid out for `columns` columns.
std::string render_report(const UsageReport& report, const UsagePeriod& period, const std::string& cortex,
                          const LocalNow& at, unsigned columns, bool colour);

// The pieces, for the report and the tests.
std::string thousands(std::uint64_t n);                   // 1,234,567
std::string counted(std::uint64_t n, std::string_view word);  // "1 day", "1,204 calls"
std::string cell(std::uint64_t calls, std::uint64_t max, std::size_t width, bool colour);
std::string legend(std::size_t indent, bool colour);
// The legend, moved left where `indent` would take it past `columns`.
std::string legend_within(std::size_t indent, unsigned columns, bool colour);
std::vector<std::string> hour_labels(unsigned from, unsigned to);
std::size_t widest_count_name(const std::vector<UsageCount>& counts, std::size_t minimum);
std::size_t widest_text(const std::vector<std::string>& texts, std::size_t minimum);
// One block character per count (a blank for 0), the largest as the full block.
std::string bars(const std::vector<std::uint64_t>& counts, std::uint64_t max);
std::string axis_labels(unsigned start, unsigned end, unsigned step);
std::string pad_cells(const std::vector<std::string>& texts, std::size_t width);
std::vector<std::string> last_call_ages(const std::vector<UsageCount>& counts, core::TimePoint now);
std::vector<std::pair<Day, std::uint64_t>> dated_days(const std::vector<UsageDay>& days);

}  // namespace qv::usage
