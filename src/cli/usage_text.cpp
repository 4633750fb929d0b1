// The usage report's terminal layout.
#include "cli/usage_text.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "agents/state/agent_settings.h"
#include "base/unicode.h"
#include "cli/colour.h"

namespace qv::usage {
namespace {

using std::chrono::days;
using std::chrono::year_month_day;
using cli::Tone;

// Indexed by weekday::c_encoding, which counts from Sunday as 0, so the order must stay even
// though the grids start on Monday.
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kDash = "—";

// Counts characters, not bytes, so names with accents still line up. Text that is already wide
// enough comes back whole, never cut. Callers pad before they paint, because codes added for
// colour would count as width.
std::string pad(std::string text, std::size_t width) {
  for (std::size_t n = unicode::char_count(text); n < width; ++n) text += ' ';
  return text;
}

std::string right(const std::string& text, std::size_t width) {
  std::size_t n = unicode::char_count(text);
  return n >= width ? text : std::string(width - n, ' ') + text;
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Takes newlines off too, which is why totals and bar_list add one back after trimming a whole
// block.
std::string trim_end(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// Adding 6 modulo 7 turns the Sunday-based number into days since Monday: Monday 1 gives 0,
// Wednesday 3 gives 2, Sunday 0 gives 6.
Day monday_on_or_before(Day d) {
  const unsigned since_monday = (std::chrono::weekday(d).c_encoding() + 6) % 7;
  return d - days(since_monday);
}

const char* weekday_name(Day d) { return kWeekdays[std::chrono::weekday(d).c_encoding()]; }
const char* month_name(Day d) { return kMonths[static_cast<unsigned>(year_month_day(d).month()) - 1]; }
unsigned day_of_month(Day d) { return static_cast<unsigned>(year_month_day(d).day()); }

std::optional<Day> parse_day(std::string_view text) {
  int y = 0;
  unsigned m = 0, d = 0;
  // sscanf alone would accept a short form such as 2025-2-3, so the length and the places of the
  // dashes are tested as well.
  if (text.size() != 10 || std::sscanf(std::string(text).c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3 || text[4] != '-' ||
      text[7] != '-') {
    return std::nullopt;
  }
  year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  // The pattern lets 2025-02-30 through; the calendar check refuses it.
  if (!ymd.ok()) return std::nullopt;
  return Day(ymd);
}

// Calls by date, with the largest count as the scale for shading. A date without an entry reads as
// 0, so the grids can ask for any day.
struct Grid {
  std::map<Day, std::uint64_t> calls;
  std::uint64_t scale = 0;
  std::uint64_t at(Day d) const {
    auto it = calls.find(d);
    return it == calls.end() ? 0 : it->second;
  }
};

// Entries whose date can't be read were already dropped by dated_days. If a date came twice, the
// later count would replace the earlier one.
Grid grid_of(const UsageReport& r) {
  Grid g;
  for (const auto& [day, calls] : dated_days(r.daily)) {
    g.calls[day] = calls;
    g.scale = std::max(g.scale, calls);
  }
  return g;
}

std::string hour_strip(const UsageReport& r, const LocalNow& at, unsigned columns, bool colour) {
  // 24 hours of three columns need 74; a narrower terminal gets cells of one glyph, two columns
  // an hour, so that the strip does not wrap.
  const bool wide = columns >= 76;
  const std::size_t width = wide ? 2 : 1;
  std::uint64_t scale = 0;
  // Only the hours up to now set the scale, the same ones that get a glyph below. The size test
  // guards against a shorter list of hours.
  for (unsigned h = 0; h <= at.hour && h < r.hours.size(); ++h) scale = std::max(scale, r.hours[h]);
  std::string strip = "  ";
  for (unsigned h = 0; h < 24; ++h) {
    // An hour still to come is blank, while a past hour without calls gets a dot: at 09:00 the
    // cells for 10 to 23 are empty.
    strip += (h <= at.hour && h < r.hours.size() ? cell(r.hours[h], scale, width, colour) : std::string(width, ' ')) + " ";
  }
  // The label cells are as wide as an hour cell with its gap, so each label starts over its hour:
  // on a wide terminal "06" starts 6 * 3 columns after "00".
  std::string labels = usage::paint(colour, Tone::Dim, trim_end(pad_cells(hour_labels(0, 24), width + 1)));
  return trim_end(strip) + "\n  " + labels + "\n\n" + legend_within(2 + 24 * (width + 1) - 16, columns, colour);
}

// Draws each week as two lines, the day numbers and the glyphs below them. Cells are five columns
// wide in the header and in both lines, and must change together.
std::string month_calendar(const UsageReport& r, const PeriodDates& p, const LocalNow& at, bool colour) {
  const Grid g = grid_of(r);
  const Day m = monday_on_or_before(p.start);
  std::string header = "  ";
  for (int i = 0; i < 7; ++i) header += usage::paint(colour, Tone::Dim, pad(weekday_name(m + days(i)), 5));
  std::string out = trim_end(header);
  for (Day w = m; w <= p.end; w += days(7)) {
    std::string day_line = "  ";
    std::string glyph_line = "  ";
    for (int i = 0; i < 7; ++i) {
      const Day d = w + days(i);
      const bool in_month = d >= p.start && d <= p.end;
      day_line += in_month ? usage::paint(colour, Tone::Dim, pad(std::to_string(day_of_month(d)), 5)) : "     ";
      // Days later in the month keep their number but get no glyph. A glyph of 3 and 2 spaces fill
      // the five columns.
      glyph_line += !in_month || d > at.today ? "     " : cell(g.at(d), g.scale, 3, colour) + "  ";
    }
    out += "\n" + trim_end(day_line) + "\n" + trim_end(glyph_line);
  }
  return out + "\n\n" + legend(19, colour);
}

// One column a week and one row a weekday. The newest week is fixed at the right, and the number
// of weeks drawn depends on the terminal's width.
std::string week_grid(const UsageReport& r, const PeriodDates& p, const LocalNow& at, unsigned columns, bool colour) {
  const Grid g = grid_of(r);
  const Day s = monday_on_or_before(p.start);
  const Day e = monday_on_or_before(p.end);
  // Both ends are Mondays, so the division is exact; the 1 counts the last week itself.
  const std::int64_t weeks = (e - s).count() / 7 + 1;
  // Short periods get two glyphs and a gap for each week. From 13 weeks on a week is a single
  // column, and a line of month names is added above.
  const std::int64_t w = weeks < 13 ? 3 : 1;
  // The test comes before the subtraction because `columns` is unsigned and would wrap below 6.
  const std::int64_t room = (columns >= 6 ? columns - 6 : 0) / w;
  // At 40 columns a year of 53 weeks has room for 34, so 34 are drawn. At least four are drawn
  // however narrow the terminal, unless the period has fewer.
  const std::int64_t k = std::min(weeks, std::max<std::int64_t>(4, room));
  // When not all weeks fit, the earliest are left out.
  const Day f = e - days(7 * (k - 1));
  std::string out;
  if (weeks >= 13) {
    std::string line = "     ";
    for (std::int64_t c = 0; c < k; ++c) {
      for (int i = 0; i < 7; ++i) {
        const Day d = f + days(7 * c + i);
        if (d < p.start || d > p.end || day_of_month(d) != 1) continue;
        // The 5 skips the weekday labels in front of the grid, whose columns are one character
        // wide here.
        const auto at_column = static_cast<std::size_t>(c + 5);
        // Firsts of months lie at least four weeks, and so four columns, apart: just the room a
        // three-letter name and its space take.
        if (unicode::char_count(line) <= at_column) line = pad(line, at_column) + month_name(d) + " ";
        break;
      }
    }
    out += usage::paint(colour, Tone::Dim, trim_end(line)) + "\n";
  }
  constexpr std::array<const char*, 7> kRowLabels = {"Mon", "", "Wed", "", "Fri", "", "Sun"};
  for (int row = 0; row < 7; ++row) {
    std::string line = usage::paint(colour, Tone::Dim, pad(kRowLabels[row], 5));
    for (std::int64_t c = 0; c < k; ++c) {
      const Day d = f + days(7 * c + row);
      // Days outside the period or after today still take up their width, so the weeks to their
      // right stay in line.
      if (d > at.today || d < p.start || d > p.end) {
        line += std::string(static_cast<std::size_t>(w), ' ');
      } else {
        line += cell(g.at(d), g.scale, w == 3 ? 2 : 1, colour) + (w == 3 ? " " : "");
      }
    }
    out += trim_end(line) + "\n";
  }
  // The maximum is taken while the value is still signed: four weeks of three columns give 12 -
  // 16, which would become a huge indent after the cast.
  return out + legend_within(static_cast<std::size_t>(5 + std::max<std::int64_t>(0, k * w - 16)), columns, colour);
}

std::string totals(const UsageReport& r, bool colour) {
  std::string calls = thousands(r.total);
  if (r.failed > 0) calls += fmt::format(" ({} failed)", r.failed);
  std::string favourite(kDash);
  // Takes the first agent without comparing counts, so it relies on the report listing the agent
  // with the most calls first.
  if (!r.agents.empty()) favourite = r.agents.front().name + " (" + counted(r.agents.front().calls, "call") + ")";
  std::string busiest_day(kDash);
  if (const UsageDay* d = r.busiest_day()) {
    auto date = parse_day(d->date);
    // A date that can't be parsed is shown as the report has it.
    busiest_day = (date ? fmt::format("{} {} {}", weekday_name(*date), month_name(*date), day_of_month(*date)) : d->date) +
                  " (" + counted(d->calls, "call") + ")";
  }
  std::string peak(kDash);
  if (auto hour = r.busiest_hour()) peak = fmt::format("{:02}:00", *hour);
  const std::array<std::array<std::string, 4>, 4> rows = {{
      {"Calls", calls, "Active days", fmt::format("{}/{}", r.active_days, r.days)},
      {"Current streak", counted(r.current_streak, "day"), "Longest streak", counted(r.longest_streak, "day")},
      {"Favorite agent", favourite, "Most active day", busiest_day},
      {"Peak hour", peak, "", ""},
  }};
  // Width of the widest value in the second column, so that the labels after it line up. The last
  // column needs no padding.
  std::size_t v = 0;
  for (const auto& row : rows) v = std::max(v, unicode::char_count(row[1]));
  std::string out;
  for (const auto& row : rows) {
    out += usage::paint(colour, Tone::Dim, pad(row[0], 15)) + " " + usage::paint(colour, Tone::Strong, pad(row[1], v)) +
           "  " + usage::paint(colour, Tone::Dim, pad(row[2], 16)) + " " + usage::paint(colour, Tone::Strong, row[3]) +
           "\n";
  }
  return trim_end(out) + "\n";
}

// `ages` is read by the index of `list`, so it needs at least one entry for each count, blank
// where there is no age to show.
std::string bar_list(const std::vector<UsageCount>& list, const std::vector<std::string>& ages, unsigned columns,
                     bool colour) {
  const std::size_t name_width = widest_count_name(list, 0);
  const std::size_t age_width = widest_text(ages, 0);
  // Starts at 1 so that the division below holds when every count is 0.
  std::uint64_t max = 1;
  std::size_t failed_width = 0;
  for (const auto& c : list) {
    max = std::max(max, c.calls);
    if (c.failed > 0) failed_width = std::max(failed_width, fmt::format("{} failed", c.failed).size());
  }
  // The bar takes what the name and 24 columns leave, and no more than keeps the line, with its
  // ages and failures, inside the terminal.
  const auto cols = static_cast<std::int64_t>(columns);
  // Signed on purpose: a long name in a narrow terminal makes these differences negative, and the
  // clamp then lifts them to 8.
  const std::int64_t room = std::min(cols - static_cast<std::int64_t>(name_width + 24),
                                     cols - static_cast<std::int64_t>(name_width + age_width + failed_width + 16));
  // With 80 columns, an 11-character name and no ages or failures, room is 45 and the bar gets 30.
  // At 50 columns with ages and failures of 8 each, room is 7 and the bar gets 8, so the minimum
  // wins over fitting the line.
  const auto b = static_cast<std::uint64_t>(std::clamp<std::int64_t>(room, 8, 30));
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const UsageCount& c = list[i];
    // Rounds up, so a single call out of 1,000 still fills one block of 30. The largest count
    // fills exactly `b`, which keeps `b - filled` from going below zero.
    const std::uint64_t filled = (c.calls * b + max - 1) / max;
    std::string line = "  " + pad(c.name, name_width) + "  " + usage::paint(colour, Tone::Good, repeat("█", filled)) +
                       usage::paint(colour, Tone::Dim, repeat("·", b - filled)) + "  " + right(thousands(c.calls), 6) +
                       "  " + usage::paint(colour, Tone::Dim, pad(ages[i], age_width)) + "  ";
    if (c.failed > 0) line += usage::paint(colour, Tone::Warn, fmt::format("{} failed", c.failed));
    out += trim_end(line) + "\n";
  }
  return trim_end(out) + "\n";
}

}  // namespace

PeriodDates period_dates(const UsagePeriod& period, Day today) {
  const year_month_day ymd(today);
  PeriodDates p;
  switch (period.kind) {
    case UsagePeriod::Kind::Today:
      p.start = p.end = today;
      break;
    case UsagePeriod::Kind::Month:
      p.start = Day(ymd.year() / ymd.month() / 1);
      p.end = Day(ymd.year() / ymd.month() / std::chrono::last);
      break;
    case UsagePeriod::Kind::Year:
      p.start = Day(ymd.year() / 1 / 1);
      p.end = Day(ymd.year() / 12 / 31);
      break;
    case UsagePeriod::Kind::Days:
      // Today is one of the days: 7 days ending on the 10th start on the 4th. A count of 0 is
      // taken as 1, so the subtraction can't wrap.
      p.start = today - days(std::max<std::uint32_t>(period.days, 1) - 1);
      p.end = today;
      break;
  }
  // Counts up to today, not to `end`: on the 15th, this month gives 15.
  p.report_days = static_cast<std::uint32_t>((today - p.start).count() + 1);
  return p;
}

std::string period_label(const UsagePeriod& period) {
  switch (period.kind) {
    case UsagePeriod::Kind::Today: return "today";
    case UsagePeriod::Kind::Month: return "this month";
    case UsagePeriod::Kind::Year: return "this year";
    case UsagePeriod::Kind::Days: return "last " + counted(period.days, "day");
  }
  return "";
}

// Stores the local calendar date in a sys_days, so later day arithmetic is plain counting,
// untouched by time zones or clock changes. tm counts years from 1900 and months from 0, hence the
// two additions.
LocalNow LocalNow::of(core::TimePoint now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const year_month_day ymd{std::chrono::year(tm.tm_year + 1900), std::chrono::month(static_cast<unsigned>(tm.tm_mon + 1)),
                           std::chrono::day(static_cast<unsigned>(tm.tm_mday))};
  return {now, Day(ymd), static_cast<unsigned>(tm.tm_hour)};
}

std::string render_report(const UsageReport& r, const UsagePeriod& period, const std::string& cortex,
                          const LocalNow& at, unsigned columns, bool colour) {
  std::string out = usage::paint(colour, Tone::Strong, "Agent activity") + " " + usage::paint(colour, Tone::Dim, cortex) +
                    "  " + usage::paint(colour, Tone::Dim, period_label(period)) + "\n\n";
  // Having no first call at all ends the report here. A used cortex with an empty period goes on
  // and still gets its map and totals before the hint to try --year.
  if (!r.first_call) {
    return out +
           usage::paint(colour, Tone::Dim,
                        "No agent has used this cortex yet. Once one searches or saves a memory, its calls show up here.") +
           "\n";
  }
  const PeriodDates dates = period_dates(period, at.today);
  switch (period.kind) {
    case UsagePeriod::Kind::Today: out += hour_strip(r, at, columns, colour); break;
    case UsagePeriod::Kind::Month: out += month_calendar(r, dates, at, colour); break;
    default: out += week_grid(r, dates, at, columns, colour); break;
  }
  // The maps return without a final newline, so two are needed here for one empty line.
  out += "\n\n" + totals(r, colour);
  if (r.total == 0) return out + "\n" + usage::paint(colour, Tone::Dim, "No calls yet in this period: try --year.") + "\n";
  out += "\n" + usage::paint(colour, Tone::Accent, "Agents") + "\n" + bar_list(r.agents, last_call_ages(r.agents, at.now), columns, colour);
  // Tools have no ages; the blank entries keep the index valid and give that column no width.
  out += "\n" + usage::paint(colour, Tone::Accent, "Tools") + "\n" +
         bar_list(r.tools, std::vector<std::string>(r.tools.size()), columns, colour);
  // The hour strip already shows today's calls by hour, so the sparkline is for the longer
  // periods.
  if (period.kind != UsagePeriod::Kind::Today) {
    std::uint64_t max = 1;
    for (auto h : r.hours) max = std::max(max, h);
    // Bars take one column an hour and axis labels six columns each, so a step of 6 puts every
    // label under its own hour.
    out += "\n" + usage::paint(colour, Tone::Accent, "Hour of day") + "\n  " +
           usage::paint(colour, Tone::Good, trim_end(bars(r.hours, max))) + "\n  " +
           usage::paint(colour, Tone::Dim, trim_end(axis_labels(0, 24, 6))) + "\n";
  }
  return out;
}

std::string thousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one with 6 left
    // and one with 3 left. Testing i keeps 123456 from starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Only for words that take a plain s; 0 is plural, as in "0 days".
std::string counted(std::uint64_t n, std::string_view word) {
  return thousands(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

std::string cell(std::uint64_t calls, std::uint64_t max, std::size_t width, bool colour) {
  if (calls == 0) return usage::paint(colour, Tone::Dim, repeat("·", width));
  max = std::max<std::uint64_t>(max, 1);
  // Quarters of the maximum, rounded up: with a maximum of 10, 1 call gives level 1, 3 give 2, 6
  // give 3 and 8 give 4. As calls is above 0 here, the level is at least 1 and the index below is
  // valid; the cap covers calls above `max`.
  const std::uint64_t level = std::min<std::uint64_t>((4 * calls + max - 1) / max, 4);
  constexpr std::array<std::string_view, 4> kGlyphs = {"░", "▒", "▓", "█"};
  return usage::paint(colour, Tone::Good, repeat(kGlyphs[level - 1], width));
}

std::string legend(std::size_t indent, bool colour) {
  return legend_within(indent, std::numeric_limits<unsigned>::max(), colour);
}

std::string legend_within(std::size_t indent, unsigned columns, bool colour) {
  // "Less · ░ ▒ ▓ █ More" is 19 columns; it moves left rather than past the terminal's edge.
  if (columns >= 19) indent = std::min<std::size_t>(indent, columns - 19);
  return std::string(indent, ' ') + "Less " + usage::paint(colour, Tone::Dim, "·") + " " +
         usage::paint(colour, Tone::Good, "░") + " " + usage::paint(colour, Tone::Good, "▒") + " " +
         usage::paint(colour, Tone::Good, "▓") + " " + usage::paint(colour, Tone::Good, "█") + " More";
}

std::vector<std::string> hour_labels(unsigned from, unsigned to) {
  std::vector<std::string> out;
  // Hours without a label still get an empty entry, because pad_cells places labels by counting
  // entries.
  for (unsigned h = from; h < to; ++h) out.push_back(h % 6 == 0 ? fmt::format("{:02}", h) : "");
  return out;
}

// `minimum` is also the answer for an empty list.
std::size_t widest_count_name(const std::vector<UsageCount>& counts, std::size_t minimum) {
  for (const auto& c : counts) minimum = std::max(minimum, unicode::char_count(c.name));
  return minimum;
}

std::size_t widest_text(const std::vector<std::string>& texts, std::size_t minimum) {
  for (const auto& t : texts) minimum = std::max(minimum, unicode::char_count(t));
  return minimum;
}

std::string bars(const std::vector<std::uint64_t>& counts, std::uint64_t max) {
  max = std::max<std::uint64_t>(max, 1);
  std::string out;
  for (auto v : counts) {
    if (v == 0) {
      out += ' ';
      continue;
    }
    // Eighths of the maximum, rounded up and counted from 0: with a maximum of 16, 1 gives 0, 9
    // gives 4 and 16 gives 7. These are added to U+2581, the lowest block, up to U+2588, the full
    // one. Zeros were handled above, so the 1 taken off can't wrap.
    const std::uint64_t level = std::min<std::uint64_t>((8 * v + max - 1) / max - 1, 7);
    unicode::append_utf8(out, static_cast<char32_t>(0x2581 + level));
  }
  return out;
}

std::string axis_labels(unsigned start, unsigned end, unsigned step) {
  std::vector<std::string> labels;
  // A step of 0 is taken as 1, or the loop would never end.
  for (unsigned n = start; n < end; n += std::max(step, 1u)) labels.push_back(std::to_string(n));
  return pad_cells(labels, 6);
}

std::string pad_cells(const std::vector<std::string>& texts, std::size_t width) {
  std::string out;
  for (const auto& t : texts) out += pad(t, width);
  return out;
}

// Keeps one entry per count, blank when there is no last call, because bar_list pairs the two
// lists by index.
std::vector<std::string> last_call_ages(const std::vector<UsageCount>& counts, core::TimePoint now) {
  std::vector<std::string> out;
  for (const auto& c : counts) {
    std::optional<std::string> age;
    if (c.last) age = lib::time_ago(*c.last, now);
    out.push_back(age.value_or(""));
  }
  return out;
}

std::vector<std::pair<Day, std::uint64_t>> dated_days(const std::vector<UsageDay>& days) {
  std::vector<std::pair<Day, std::uint64_t>> out;
  for (const auto& d : days) {
    if (auto date = parse_day(d.date)) out.emplace_back(*date, d.calls);
  }
  return out;
}

}  // namespace qv::usage
