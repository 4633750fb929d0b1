// The usage log: one row per agent tool call in the cortex's `.quillvane/usage.sqlite`, and the
// report over a window of whole local days that the `usage` command and the host's /api show.
//
// Stored format (usage.sqlite): table calls(at INTEGER NOT NULL -- seconds since 1970 UTC,
// agent TEXT NOT NULL, tool TEXT NOT NULL, ok INTEGER NOT NULL -- 1 or 0) with an index on `at`.
// Rows are only inserted and pruned; rows older than 400 days go at each writable opening. WAL
// mode lets the host, an in-process server and the hook command log into one file at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "core/sqlite.h"

namespace qv {

// One connection to usage.sqlite, writable or read-only. Used by one thread at a time (the
// Cortex keeps its writable log behind a mutex).
class UsageLog {
 public:
  explicit UsageLog(sqlite::Connection db) : db_(std::move(db)) {}
  sqlite::Connection& db() { return db_; }

 private:
  sqlite::Connection db_;
};

struct UsageCount {
  std::string name;
  std::uint64_t calls = 0;
  std::uint64_t failed = 0;
  std::optional<std::string> last;  // latest call in the window, RFC 3339 UTC
  bool operator==(const UsageCount&) const = default;
};

struct UsageDay {
  std::string date;  // local "YYYY-MM-DD"
  std::uint64_t calls = 0;
  std::vector<std::uint64_t> agents;  // per entry of UsageReport::agents, in that order
  bool operator==(const UsageDay&) const = default;
};

struct UsageReport {
  std::uint32_t days = 0;               // 1 to 366
  std::string since;                    // first day of the window, local "YYYY-MM-DD"
  std::uint64_t total = 0;
  std::uint64_t failed = 0;
  std::optional<std::string> first_call;  // earliest call of the whole log
  std::optional<std::string> last_call;   // latest call of the window
  std::vector<UsageCount> agents;       // most calls first, then name
  std::vector<UsageCount> tools;
  std::vector<UsageDay> daily;          // oldest first, `days` entries
  std::vector<std::uint64_t> hours;     // 24 entries, local hour of the day
  std::uint32_t active_days = 0;
  std::uint32_t current_streak = 0;
  std::uint32_t longest_streak = 0;

  // The day with the most calls (the later one on a tie); none when no day has calls.
  const UsageDay* busiest_day() const;
  // The hour with the most calls (the earlier one on a tie); none when there are no calls.
  std::optional<unsigned> busiest_hour() const;

  bool operator==(const UsageReport&) const = default;
};

// JSON objects with the fields in declaration order; absent optionals are null.
void to_json(nlohmann::ordered_json& j, const UsageCount& c);
void to_json(nlohmann::ordered_json& j, const UsageDay& d);
void to_json(nlohmann::ordered_json& j, const UsageReport& r);

namespace usage {

// Rows older than this many seconds (400 days) are pruned at each writable opening.
inline constexpr std::int64_t kRetentionSeconds = 34'560'000;

// Opens (creating when missing; the folder must exist) the log for writing: 5 s lock wait, WAL,
// synchronous NORMAL, the schema, then the prune. Errors: Sqlite.
Result<UsageLog> open(const std::filesystem::path& path);
// Deletes the rows before `cutoff` (seconds since 1970).
Status prune(UsageLog& log, std::int64_t cutoff);
// Inserts one row stamped with the current time.
Status record(UsageLog& log, std::string_view agent, std::string_view tool, bool ok);
// A call to log: when it ended (seconds since 1970), by whom, which tool, whether it succeeded.
struct Call {
  std::int64_t at;
  std::string agent;
  std::string tool;
  bool ok;
};
// Inserts the rows of `calls` in one transaction.
Status record_all(UsageLog& log, const std::vector<Call>& calls);
// The log of a cortex folder opened read-only; none when the file or its table is missing.
Result<std::optional<UsageLog>> open_existing(const std::filesystem::path& cortex_root);
// The report of a cortex folder read without an engine; the empty report without a log.
Result<UsageReport> report(const std::filesystem::path& cortex_root, std::uint32_t days);
// The report over the `days` whole local days ending today (0 counts as 1, above 366 as 366).
Result<UsageReport> summarize(UsageLog& log, std::uint32_t days);

}  // namespace usage
}  // namespace qv
