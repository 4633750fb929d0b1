// The release check: which version of the console program is the latest, asked of the maker's
// download server (`<base>/latest.json`, {"version": "..."}) and recorded in update-check.json
// in the data folder ({"checked": "<RFC 3339, +00:00>", "latest": "<version>"}). From that
// record `status` and the doctor learn whether a newer release is known. It runs on demand
// (`update`) and in the background of the shared host: a thread that wakes every hour but asks
// at most once per UTC day, and not at all while the desktop application looks after updates
// (its tray program sits in the bin folder) or QUILLVANE_NO_UPDATE_CHECK is switched on.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "agents/update/daily_count.h"
#include "base/failure.h"

namespace qv::update {

// What a program's build fixes about its releases.
struct ReleaseSettings {
  std::string download_base;  // the maker's download server: https, no trailing "/"
  std::string public_key;     // base64 line of the minisign key releases are signed with; empty: none
};

// QUILLVANE_DOWNLOAD_BASE without its trailing "/"s, or `built_in` when it is unset, empty, only
// white space or not UTF-8. Nothing else is trimmed.
std::string download_base(std::string_view built_in);

// The version with white space trimmed and leading "v"s removed, when it is three dot-separated
// runs of digits with an optional suffix that begins "-" or "+" (letters, digits, ".", "+", "-"
// only): "v0.9.2" gives "0.9.2", "1.2.3-beta.1" stays; "1.2", "V1.2.3" and "1.2.3_rc" give none.
std::optional<std::string> clean_version(std::string_view text);

// The latest release as latest.json names it.
struct Latest {
  std::string version;                  // clean (clean_version)
  std::optional<std::string> pub_date;  // its publication time, RFC 3339, when given
};

// When a count that went out is recorded as sent: the console program's as soon as the server
// answered (a manifest that then turns out unusable has still used it up), the desktop
// application's once its check succeeded (a failed check leaves it due).
enum class CountRecorded { once_answered, once_checked };

// The daily count a request carries when one is due.
struct Count {
  settings::CountKind kind;
  CountRecorded recorded;
};

// Asks `<base>/latest.json` for the latest release, within `limit`; none when the server answers
// 204, which means it has no release to offer. With `count`, the request carries today's daily
// count of that kind when one is due, recorded as `count` says. Errors: "couldn't find the latest
// version at <address>" caused by the client's reason, or "<address> doesn't name a version".
std::expected<std::optional<Latest>, Failure> fetch_release(std::string_view base, std::chrono::milliseconds limit,
                                                            std::optional<Count> count);
// The latest version, counted as the console program (kind cli). A 204, which names no version,
// is the error "<address> doesn't name a version".
std::expected<std::string, Failure> fetch_latest(std::string_view base, std::chrono::milliseconds limit);

// The record of the last check.
struct Check {
  std::string checked;  // RFC 3339 UTC, "+00:00", with the fraction of a second when not zero
  std::string latest;
  bool operator==(const Check&) const = default;
};

// Writes update-check.json with `checked` now. Callers ignore its error.
std::expected<void, FileError> save_check(const std::filesystem::path& data_dir, const std::string& latest);
// The record; none for a missing, unreadable or invalid file.
std::optional<Check> load_check(const std::filesystem::path& data_dir);

// QUILLVANE_NO_UPDATE_CHECK switches the background check and the update notice off.
bool update_check_off();
// Whether the desktop application looks after the programs of this bin folder: its tray
// program, quillvane-tray, is there.
bool app_manages_updates(const std::filesystem::path& bin_folder);

// The recorded latest version when it is newer than this program, for the update notice of
// `status` and the doctor; none when the check is off, the desktop application looks after
// updates, nothing is recorded, or the record is not newer. Never fails.
std::optional<std::string> installed_update_available(const std::filesystem::path& data_dir);

// One pass of the background check: nothing when the check is off, the application manages
// updates or the record was written today (UTC); else the latest version is fetched (10 s) and
// recorded, a failure recording the version recorded before (or this program's) so that the
// day's check is done either way.
void update_check_pass(const std::filesystem::path& data_dir, std::string_view base);

// Starts the background check on a thread ("quillvane-update") that runs a pass at once and then
// every hour; returns at once. Ending the thread (its destructor asks it to stop and joins) cuts
// the hour's wait short but lets a pass under way finish, so that a question the server answered
// is recorded: a host leaving between the two would ask again the same day.
std::jthread spawn_update_check(std::filesystem::path data_dir, std::string built_in_base);

}  // namespace qv::update
