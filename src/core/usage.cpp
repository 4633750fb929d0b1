/*
 * Keeps a SQLite log of tool calls and turns it into a usage report by local calendar day. Calls
 * enter through Cortex::log_call, wait in a queue guarded by queued_calls_mutex_, and are written
 * in batches by a background thread through usage::record_all. Reports go through
 * usage::summarize, which reads the window's rows once in time order and fills totals, hours, days
 * and streaks from them. The database is used under usage_mutex_, which is taken before the
 * queue's mutex when both are needed. Times are stored as Unix seconds and become local days only
 * on reading.
 */
#include "core/usage.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "core/access.h"
#include "core/cortex.h"
#include "core/folders.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

// Passed to SQLite as the busy timeout: a statement that meets another connection's lock waits up
// to 5 seconds before it fails.
constexpr int kLockWaitMs = 5000;

// Run on each open, so every statement must be harmless when the table and index already exist.
// The index on at serves the range scan in summarize, the MIN(at) lookup and the delete in prune.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS calls (\n"
    "  at INTEGER NOT NULL,\n"
    "  agent TEXT NOT NULL,\n"
    "  tool TEXT NOT NULL,\n"
    "  ok INTEGER NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS calls_at ON calls(at);";

// A pragma that answers with a row (journal_mode does): run it and ignore the answer.
Status run_pragma(sqlite::Connection& db, std::string_view sql) {
  auto st = QV_TRY(db.prepare(sql));
  // Stepping until done is what accepts the answer row; Statement::execute would treat that row as
  // an error.
  while (QV_TRY(st.step())) {
  }
  return {};
}

// Local calendar dates as day numbers, so that a window is plain arithmetic.
using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

struct LocalTime {
  sys_days day;
  int hour;
};

LocalTime local_time(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, so tm_year 125 and tm_mon 2 give March 2025.
  auto ymd = std::chrono::year{tm.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)} /
             std::chrono::day{static_cast<unsigned>(tm.tm_mday)};
  return {sys_days(ymd), tm.tm_hour};
}

std::string day_text(sys_days d) {
  year_month_day ymd(d);
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

// The instant at which local day `d` begins. When 00:00 happens twice the earlier instant;
// when a clock change skips it, 0 (every row is read and the day test sorts them out).
std::int64_t local_midnight(sys_days d) {
  year_month_day ymd(d);
  std::optional<std::int64_t> best;
  // Both offsets are tried because the caller can't know which applies on that day. The wrong one
  // normally lands an hour off, for instance at 23:00 the day before, and the round trip below
  // drops it.
  for (int dst : {0, 1}) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(ymd.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(ymd.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(ymd.day()));
    tm.tm_isdst = dst;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) continue;
    // mktime normalises a time that does not exist with this offset; keep only true midnights.
    std::tm back{};
    localtime_r(&t, &back);
    if (back.tm_hour != 0 || back.tm_min != 0 || back.tm_sec != 0 || local_time(t).day != d) continue;
    if (!best || t < *best) best = t;
  }
  return best.value_or(0);
}

// Builds a report with every day and hour present at zero, so days without calls still appear. The
// window includes today: 7 days ending on 2025-03-10 start on 2025-03-04. A request for 0 becomes
// 1 and one for 1000 becomes 366, so daily is never empty, which fill_streaks relies on.
UsageReport empty_report(std::uint32_t days_wanted, sys_days today) {
  const std::uint32_t n = std::clamp<std::uint32_t>(days_wanted, 1, 366);
  UsageReport r;
  r.days = n;
  const sys_days start = today - days(n - 1);
  r.since = day_text(start);
  r.daily.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) r.daily[i].date = day_text(start + days(i));
  r.hours.assign(24, 0);
  return r;
}

// Most calls first, ties by name: the map's own order is unspecified, so without the tie-break
// equal counts could change places between reports.
std::vector<UsageCount> ranked(std::unordered_map<std::string, UsageCount> tally) {
  std::vector<UsageCount> out;
  out.reserve(tally.size());
  for (auto& [name, count] : tally) out.push_back(std::move(count));
  std::sort(out.begin(), out.end(), [](const UsageCount& a, const UsageCount& b) {
    return a.calls != b.calls ? a.calls > b.calls : a.name < b.name;
  });
  return out;
}

void count(std::unordered_map<std::string, UsageCount>& tally, const std::string& name, bool ok,
           const std::string& stamp) {
  auto [it, fresh] = tally.try_emplace(name);
  if (fresh) it->second.name = name;
  ++it->second.calls;
  if (!ok) ++it->second.failed;
  // Overwritten on each call, so it holds the latest time only because summarize feeds rows in
  // ascending order of at.
  it->second.last = stamp;
}

// Expects daily in date order, ending today and not empty. With daily calls 1, 2, 0, 3, 1, 0 there
// are 4 active days, the longest streak is 2, and the current streak is also 2: today's zero is
// passed over and the two days before it count.
void fill_streaks(UsageReport& r) {
  std::uint32_t run = 0;
  for (const auto& d : r.daily) {
    if (d.calls > 0) {
      ++r.active_days;
      r.longest_streak = std::max(r.longest_streak, ++run);
    } else {
      run = 0;
    }
  }
  // Today counts when it has calls; a streak that ended yesterday still counts until today ends.
  std::size_t i = r.daily.size();
  if (r.daily.back().calls > 0) ++r.current_streak;
  --i;
  while (i > 0 && r.daily[i - 1].calls > 0) {
    ++r.current_streak;
    --i;
  }
}

}  // namespace

// On a tie the later day wins, through >=. Null when no day has calls. The pointer leads into
// daily, so it is valid only while the report lives and daily is not changed.
const UsageDay* UsageReport::busiest_day() const {
  const UsageDay* best = nullptr;
  for (const auto& d : daily) {
    if (d.calls > 0 && (!best || d.calls >= best->calls)) best = &d;
  }
  return best;
}

// On a tie the earliest hour wins, unlike busiest_day. None when all hours are zero.
std::optional<unsigned> UsageReport::busiest_hour() const {
  if (hours.empty()) return std::nullopt;
  auto it = std::max_element(hours.begin(), hours.end());  // the first of equal maxima
  if (*it == 0) return std::nullopt;
  return static_cast<unsigned>(it - hours.begin());
}

void to_json(nlohmann::ordered_json& j, const UsageCount& c) {
  // The key is put in as null first, so that it is present, and last in order, even when there is
  // no time to give.
  j = nlohmann::ordered_json{{"name", c.name}, {"calls", c.calls}, {"failed", c.failed}, {"last", nullptr}};
  if (c.last) j["last"] = *c.last;
}

void to_json(nlohmann::ordered_json& j, const UsageDay& d) {
  j = nlohmann::ordered_json{{"date", d.date}, {"calls", d.calls}, {"agents", d.agents}};
}

void to_json(nlohmann::ordered_json& j, const UsageReport& r) {
  auto optional = [](const std::optional<std::string>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
  };
  j = nlohmann::ordered_json::object();
  j["days"] = r.days;
  j["since"] = r.since;
  j["total"] = r.total;
  j["failed"] = r.failed;
  j["first_call"] = optional(r.first_call);
  j["last_call"] = optional(r.last_call);
  j["agents"] = r.agents;
  j["tools"] = r.tools;
  j["daily"] = r.daily;
  j["hours"] = r.hours;
  j["active_days"] = r.active_days;
  j["current_streak"] = r.current_streak;
  j["longest_streak"] = r.longest_streak;
}

namespace usage {

Result<UsageLog> open(const fs::path& path) {
  auto db = QV_TRY(sqlite::Connection::open(path, sqlite::OpenMode::read_write_create));
  QV_TRY_VOID(db.set_busy_timeout(kLockWaitMs));
  QV_TRY_VOID(run_pragma(db, "PRAGMA journal_mode = WAL"));
  QV_TRY_VOID(run_pragma(db, "PRAGMA synchronous = NORMAL"));
  QV_TRY_VOID(db.execute_script(kSchema));
  UsageLog log(std::move(db));
  QV_TRY_VOID(prune(log, core::unix_now() - kRetentionSeconds));
  return log;
}

// The cutoff itself is kept: only rows strictly older go.
Status prune(UsageLog& log, std::int64_t cutoff) {
  QV_TRY_VOID(log.db().execute("DELETE FROM calls WHERE at < ?1", cutoff));
  return {};
}

namespace {
Status insert(UsageLog& log, std::int64_t at, std::string_view agent, std::string_view tool, bool ok) {
  QV_TRY_VOID(log.db().execute_cached("INSERT INTO calls (at, agent, tool, ok) VALUES (?1, ?2, ?3, ?4)", at, agent,
                                      tool, ok ? 1 : 0));
  return {};
}
}  // namespace

Status record(UsageLog& log, std::string_view agent, std::string_view tool, bool ok) {
  return insert(log, core::unix_now(), agent, tool, ok);
}

Status record_all(UsageLog& log, const std::vector<Call>& calls) {
  if (calls.size() == 1) return insert(log, calls[0].at, calls[0].agent, calls[0].tool, calls[0].ok);
  // One transaction makes the batch all or nothing and commits once instead of once per row.
  // IMMEDIATE takes the write lock here, so any wait for another writer comes before the first
  // insert. A single call skips this, being a transaction by itself.
  QV_TRY_VOID(log.db().execute_cached("BEGIN IMMEDIATE"));
  for (const auto& call : calls) {
    if (auto inserted = insert(log, call.at, call.agent, call.tool, call.ok); !inserted) {
      (void)log.db().execute_cached("ROLLBACK");
      return inserted;
    }
  }
  QV_TRY_VOID(log.db().execute_cached("COMMIT"));
  return {};
}

// Opens the log for reading without creating or pruning anything. None means there is nothing to
// report: either the file is absent or it can't be checked, or it has no calls table yet, as when
// another process has created the file but not run the schema.
Result<std::optional<UsageLog>> open_existing(const fs::path& cortex_root) {
  const fs::path path = core::state_dir(cortex_root) / "usage.sqlite";
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::optional<UsageLog>();
  auto db = QV_TRY(sqlite::Connection::open(path, sqlite::OpenMode::read_only));
  QV_TRY_VOID(db.set_busy_timeout(kLockWaitMs));
  auto st = QV_TRY(db.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'calls')"));
  QV_TRY(st.step());
  const bool has_table = QV_TRY(st.get<bool>(0));
  if (!has_table) return std::optional<UsageLog>();
  return std::optional<UsageLog>(UsageLog(std::move(db)));
}

Result<UsageReport> report(const fs::path& cortex_root, std::uint32_t days_wanted) {
  auto log = QV_TRY(open_existing(cortex_root));
  if (!log) return empty_report(days_wanted, local_time(core::unix_now()).day);
  return summarize(*log, days_wanted);
}

Result<UsageReport> summarize(UsageLog& log, std::uint32_t days_wanted) {
  const sys_days today = local_time(core::unix_now()).day;
  UsageReport r = empty_report(days_wanted, today);
  const std::uint32_t n = r.days;
  const sys_days start = today - days(n - 1);

  {
    // Looks at the whole log, not just the window, so first_call may be earlier than since. MIN
    // over an empty table yields one row holding NULL, hence the optional read.
    auto st = QV_TRY(log.db().prepare("SELECT MIN(at) FROM calls"));
    if (QV_TRY(st.step())) {
      if (auto first = QV_TRY(st.get<std::optional<std::int64_t>>(0))) r.first_call = core::rfc3339_utc(*first);
    }
  }

  std::unordered_map<std::string, UsageCount> agents, tools;
  std::unordered_map<std::string, std::vector<std::uint64_t>> agent_days;
  auto st = QV_TRY(log.db().prepare("SELECT at, agent, tool, ok FROM calls WHERE at >= ?1 ORDER BY at"));
  QV_TRY_VOID(st.bind(local_midnight(start)));
  while (QV_TRY(st.step())) {
    const auto at = QV_TRY(st.get<std::int64_t>(0));
    auto agent = QV_TRY(st.get<std::string>(1));
    auto tool = QV_TRY(st.get<std::string>(2));
    const bool ok = QV_TRY(st.get<std::int64_t>(3)) != 0;
    const LocalTime local = local_time(at);
    // Index of the day in the window: with a start of 2025-03-04, a call on 2025-03-06 gives 2.
    // Rows outside it are skipped, both older ones read when local_midnight returned 0 and ones
    // dated after today.
    const auto i = (local.day - start).count();
    if (i < 0 || i >= static_cast<std::int64_t>(n)) continue;
    ++r.total;
    if (!ok) ++r.failed;
    ++r.hours[static_cast<std::size_t>(local.hour)];
    ++r.daily[static_cast<std::size_t>(i)].calls;
    auto& per_day = agent_days[agent];
    // An agent's first call in the window gives it a zeroed slot for each of the n days.
    if (per_day.empty()) per_day.assign(n, 0);
    ++per_day[static_cast<std::size_t>(i)];
    const std::string stamp = core::rfc3339_utc(at);
    count(agents, agent, ok, stamp);
    count(tools, tool, ok, stamp);
    r.last_call = stamp;
  }
  r.agents = ranked(std::move(agents));
  r.tools = ranked(std::move(tools));
  // Each day's agents list follows the order of r.agents, so it can be filled only after ranking;
  // position k in it belongs to r.agents[k].
  for (std::uint32_t i = 0; i < n; ++i) {
    auto& day = r.daily[i].agents;
    for (const auto& a : r.agents) day.push_back(agent_days[a.name][i]);
  }
  fill_streaks(r);
  return r;
}

}  // namespace usage

namespace {

// Calls reach the log in batches: the first of a batch wakes the writer, which waits this long
// for the calls after it, so back-to-back calls neither wake a thread nor write the log one by
// one. A report in this process writes the queue out first (usage_report).
constexpr auto kCallBatchDelay = std::chrono::milliseconds(500);

}  // namespace

// Only queues the call, so the caller doesn't wait for the database. The time is taken here, not
// at the write, and the name and tool are copied because the writer uses them later. Human actors
// are not logged.
void Cortex::log_call(const Actor& actor, std::string_view tool, bool ok) {
  if (actor.is_human() || !usage_) return;
  bool first_of_batch = false;
  {
    std::lock_guard lock(queued_calls_mutex_);
    first_of_batch = queued_calls_.empty();
    queued_calls_.push_back({core::unix_now(), actor.name(), std::string(tool), ok});
    // The writer starts with the first logged call. Starting it under the lock keeps two callers
    // from both doing so.
    if (!call_writer_.joinable()) {
      call_writer_ = std::jthread([this](std::stop_token stop) {
        for (;;) {
          {
            std::unique_lock wait(queued_calls_mutex_);
            if (!calls_queued_.wait(wait, stop, [&] { return !queued_calls_.empty(); })) return;
            // The calls that follow within the delay join the batch. A stop ends the wait (the
            // stop is asked with the lock held, then told), and stop_call_writer writes what is left.
            calls_queued_.wait_for(wait, kCallBatchDelay, [&] { return stop.stop_requested(); });
            if (stop.stop_requested()) return;
          }
          write_queued_calls();
        }
      });
    }
  }
  // Later calls of a batch find the queue non-empty and need no wake-up. If the writer is busy
  // writing, it sees the new entry in its wait condition when it returns.
  if (first_of_batch) calls_queued_.notify_one();
}

// Requires usage_ to be set. Holding usage_mutex_ from before the swap keeps batches in order and
// lets a report wait for a write in progress. The queue's lock is held just for the swap, so
// log_call isn't held up by the disk. A failed batch is reported on stderr and dropped, not queued
// again.
void Cortex::write_queued_calls() {
  std::lock_guard lock(usage_mutex_);
  std::vector<usage::Call> calls;
  {
    std::lock_guard queue(queued_calls_mutex_);
    calls.swap(queued_calls_);
  }
  if (calls.empty()) return;
  if (auto r = usage::record_all(*usage_, calls); !r) {
    std::fprintf(stderr, "quillvane: couldn't log a call: %s\n", r.error().message().c_str());
  }
}

void Cortex::stop_call_writer() {
  if (!call_writer_.joinable()) return;
  {
    // The lock closes the gap between the writer checking for a stop and going to sleep in the
    // timed wait; without it the notification could fall in between and the join would sit out the
    // delay.
    std::lock_guard lock(queued_calls_mutex_);
    call_writer_.request_stop();
  }
  calls_queued_.notify_all();
  call_writer_.join();
  // Runs after the join, when the writer can no longer take calls from the queue, and writes those
  // it left on stopping.
  write_queued_calls();
}

Result<UsageReport> Cortex::usage_report(std::uint32_t days_wanted) {
  // Done before the lock below, because write_queued_calls takes usage_mutex_ itself. Without an
  // open log of its own, the report reads the existing file, if there is one.
  if (usage_) write_queued_calls();
  std::lock_guard lock(usage_mutex_);
  if (usage_) return usage::summarize(*usage_, days_wanted);
  return usage::report(root_, days_wanted);
}

}  // namespace qv
