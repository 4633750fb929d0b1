// The daily anonymous count: once per day and kind of installation, the request for the release
// manifest carries the header `Quillvane-Count` with the kind's name, and nothing else is added
// for it. The console program's day is the UTC day; the desktop programs' is the local date, so
// theirs turns over at the person's midnight. The day of the last count that went out is kept per
// kind in the data folder, in "daily-count-<kind>.json" ({"day": "2025-05-01"}).
// QUILLVANE_NO_COUNT and DO_NOT_TRACK turn it off. No lock: two processes may both send one on
// the same day, each then writes that day.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::settings {

// Who is counted; the console program counts as `cli`, the desktop application on Linux as
// `linux`.
enum class CountKind { windows, macos, linux, cli };

std::string_view count_name(CountKind kind);

// True when QUILLVANE_NO_COUNT or DO_NOT_TRACK switches counting off.
bool count_opted_out();

// Today's date as the kind counts days, "%Y-%m-%d": on the UTC clock for `cli`, the local date
// for the desktop kinds.
std::string today(CountKind kind);

// The kind's name when its count is due today (opted out: never; no record, an unreadable or
// invalid one, or another day in it: due). Never fails.
std::optional<std::string> count_due(const std::filesystem::path& data_dir, CountKind kind);

// Records that today's count of the kind went out (creating the data folder when missing). A
// failed write is dropped: the count then stays due.
void mark_counted(const std::filesystem::path& data_dir, CountKind kind);

}  // namespace qv::settings
