/*
 * Asks the download server for the latest release and keeps the answer in a small record in the
 * data folder. fetch_release makes the request and fetch_latest narrows it to a version;
 * update_check_pass stores that version, and installed_update_available later compares it with
 * this program's own without using the network. The background thread and the update notice meet
 * only in that file.
 */
#include "agents/update/release_check.h"

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "agents/state/json_file.h"
#include "agents/state/version.h"
#include "agents/update/daily_count.h"
#include "agents/update/http_agent.h"
#include "base/clock.h"
#include "base/env_switch.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "core/folders.h"
#include "platform/thread_name.h"

namespace qv {
namespace update {

// The body of latest.json: its version and publication time are read.
struct Manifest {
  std::string version;
  std::optional<std::string> pub_date;
};

}  // namespace update

namespace lib {
template <>
struct JsonCodec<update::Manifest> {
  static std::expected<update::Manifest, json::ReadError> read(std::string_view text) {
    update::Manifest m;
    const std::array fields{text_field("version", m.version), optional_text_field("pub_date", m.pub_date, true)};
    if (auto read = read_record(text, "Manifest", fields); !read) return std::unexpected(read.error());
    return m;
  }
};

template <>
struct JsonCodec<update::Check> {
  static std::expected<update::Check, json::ReadError> read(std::string_view text) {
    update::Check c;
    const std::array fields{text_field("checked", c.checked), text_field("latest", c.latest)};
    if (auto read = read_record(text, "Check", fields); !read) return std::unexpected(read.error());
    return c;
  }
  static json::Value write(const update::Check& c) {
    json::Value v = json::Value::object();
    v["checked"] = c.checked;
    v["latest"] = c.latest;
    return v;
  }
};
}  // namespace lib

namespace update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kBackgroundLimit = 10s;
constexpr auto kPeriod = 1h;
constexpr std::size_t kMaxManifest = 10 * 1024 * 1024;
constexpr long kNoContent = 204;

lib::JsonFile check_file(const fs::path& data_dir) { return {data_dir / "update-check.json", false}; }

std::string manifest_address(std::string_view base) { return std::string(base) + "/latest.json"; }

// "2025-05-01T08:15:30.500+00:00": the fraction only when it is not zero, in the fewest of 3, 6
// or 9 digits that hold it exactly.
std::string checked_stamp(core::TimePoint t) {
  const auto since = t.time_since_epoch();
  // Rounding down rather than toward zero keeps the remainder between 0 and 999999999 ns even for
  // a time before 1970.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  std::string stamp = core::rfc3339_utc(seconds.count());
  stamp.pop_back();  // the "Z"
  if (nanos != 0) {
    char digits[16];
    // Padding to nine digits comes first, so that cutting the tail keeps the value: 250000 ns
    // gives "000250000" and then "000250".
    std::snprintf(digits, sizeof digits, "%09lld", static_cast<long long>(nanos));
    std::string fraction(digits);
    if (nanos % 1000000 == 0) fraction.resize(3);
    else if (nanos % 1000 == 0) fraction.resize(6);
    stamp += "." + fraction;
  }
  return stamp + "+00:00";
}

bool is_ascii_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string download_base(std::string_view built_in) {
  const char* value = std::getenv("QUILLVANE_DOWNLOAD_BASE");
  if (value == nullptr || !utf8::valid(value) || unicode::trim(value).empty()) return std::string(built_in);
  std::string base = value;
  while (base.ends_with('/')) base.pop_back();
  return base;
}

std::optional<std::string> clean_version(std::string_view text) {
  std::string_view v = unicode::trim(text);
  while (v.starts_with('v')) v.remove_prefix(1);
  if (v.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+-") != std::string_view::npos)
    return std::nullopt;
  // Only the part before the first "-" or "+" must be numeric, so dots in a suffix aren't counted:
  // "1.2.3-beta.1" is judged by "1.2.3".
  std::string_view core = v.substr(0, v.find_first_of("+-"));
  // Counts dots, because the break on the last run skips the increment: "0.9.2" ends with 2, "1.2"
  // with 1. An empty run, as in "1..2", is refused inside the loop.
  int pieces = 0;
  for (std::size_t start = 0;; ++pieces) {
    const auto dot = core.find('.', start);
    if (!is_ascii_digits(core.substr(start, dot - start))) return std::nullopt;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces != 2) return std::nullopt;
  return std::string(v);
}

std::expected<std::optional<Latest>, Failure> fetch_release(std::string_view base, std::chrono::milliseconds limit,
                                                            std::optional<Count> count) {
  const std::string address = manifest_address(base);
  const auto data_dir = core::data_dir();
  std::optional<std::string> due;
  // Asked before the request, so that what is marked later is what the header carried. `due` is
  // set only when both the data folder and the count exist, which lets `record` dereference them
  // untested.
  if (data_dir && count) due = settings::count_due(*data_dir, count->kind);
  http::Headers headers;
  if (due) headers.emplace_back("Quillvane-Count", *due);
  auto record = [&](CountRecorded when) {
    if (due && count->recorded == when) settings::mark_counted(*data_dir, count->kind);
  };
  long status = 0;
  // The status arrives through the callback, and a once_answered count is marked there, before the
  // manifest is judged. An unusable manifest below therefore can't undo it.
  auto body = HttpAgent(std::string(base), limit).get_text(address, kMaxManifest, headers, [&](long answered) {
    status = answered;
    record(CountRecorded::once_answered);
  });
  if (!body) return failure("couldn't find the latest version at " + address, {body.error()});
  // Stays empty for a 204, which skips the parser and still counts as a successful check. The
  // failure returns come before the once_checked mark and leave that count due.
  std::optional<Latest> latest;
  if (status != kNoContent) {
    auto manifest = lib::JsonCodec<Manifest>::read(*body);
    std::optional<std::string> version = manifest ? clean_version(manifest->version) : std::nullopt;
    if (!version) return failure(address + " doesn't name a version");
    latest = Latest{*version, manifest->pub_date};
  }
  record(CountRecorded::once_checked);
  return latest;
}

std::expected<std::string, Failure> fetch_latest(std::string_view base, std::chrono::milliseconds limit) {
  auto latest = fetch_release(base, limit, Count{settings::CountKind::cli, CountRecorded::once_answered});
  if (!latest) return std::unexpected(latest.error());
  if (!*latest) return failure(manifest_address(base) + " doesn't name a version");
  return (*latest)->version;
}

std::expected<void, FileError> save_check(const fs::path& data_dir, const std::string& latest) {
  return lib::write_json(check_file(data_dir), Check{checked_stamp(core::now()), latest});
}

std::optional<Check> load_check(const fs::path& data_dir) {
  auto record = lib::read_json<Check>(check_file(data_dir));
  // Two layers: the read can fail, or succeed without a value. Both become "no record".
  if (!record || !*record) return std::nullopt;
  return std::move(**record);
}

bool update_check_off() { return lib::switched_on("QUILLVANE_NO_UPDATE_CHECK"); }

bool app_manages_updates(const fs::path& bin_folder) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts. A
  // status that can't be read gives false instead of an exception.
  return fs::exists(fs::symlink_status(bin_folder / "quillvane-tray", ec));
}

std::optional<std::string> installed_update_available(const fs::path& data_dir) {
  if (update_check_off() || app_manages_updates(data_dir / "bin")) return std::nullopt;
  auto check = load_check(data_dir);
  // A record naming this very version, as a failed first check writes it, is not newer and gives
  // no notice.
  if (!check || !lib::version_less(lib::kVersion, check->latest)) return std::nullopt;
  return check->latest;
}

void update_check_pass(const fs::path& data_dir, std::string_view base) {
  if (update_check_off() || app_manages_updates(data_dir / "bin")) return;
  const auto before = load_check(data_dir);
  if (before) {
    const auto checked = core::parse_rfc3339(before->checked);
    // Integer division rounds toward zero, so negative times are shifted first: -1 gives (-1 -
    // 86399) / 86400 = -1, not day 0. 86399 is day 0, 86400 day 1.
    const auto day = [](std::int64_t unix) { return unix >= 0 ? unix / 86400 : (unix - 86399) / 86400; };
    // Days are compared for equality, so a record dated in the future doesn't hold off the check,
    // and neither does a date that can't be parsed.
    if (checked && day(*checked) == day(core::unix_now())) return;
  }
  auto latest = fetch_latest(base, kBackgroundLimit);
  // The fallback when the fetch fails and no record exists. After a failure the record is read
  // again instead of taken from `before`, since it may have been rewritten during the fetch.
  std::string version = std::string(lib::kVersion);
  if (latest) version = *latest;
  else if (auto again = load_check(data_dir)) version = again->latest;
  // A failed fetch still settles the day: the next question waits for the next UTC day.
  (void)save_check(data_dir, version);
}

std::jthread spawn_update_check(fs::path data_dir, std::string built_in_base) {
  return std::jthread([data_dir = std::move(data_dir), built_in_base = std::move(built_in_base)](std::stop_token stop) {
    platform::set_thread_name("quillvane-update");
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      update_check_pass(data_dir, download_base(built_in_base));
      // The predicate is constantly false, so a spurious wake-up goes back to waiting: only the
      // hour running out or a stop request ends it. A stop that came during the pass makes this
      // return at once.
      woken.wait_for(lock, stop, kPeriod, [] { return false; });
    }
  });
}

}  // namespace update
}  // namespace qv
