// tray.json in the configuration folder: what the desktop application tells the tray program at
// every start (its own version, the program that opens the application, the installed tray), so
// that the tray can open the application and an older tray can hand over to the current one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace qv::lib {

struct Launch {
  std::string version;
  std::filesystem::path app;
  std::filesystem::path tray;
};

// Replaces `folder`/tray.json whole: {"version", "app", "tray"} in that order, two-space pretty
// JSON without a final line feed. Errors: the file's write error (CoreError Io), or Invalid for
// a path that is not UTF-8 text.
Status write_launch(const std::filesystem::path& folder, const Launch& launch);

// The record of `folder`/tray.json; none when the file is missing, blank, unreadable, not JSON, or
// lacks one of the three texts, repeats a key or has a value of another type (other keys are
// skipped).
std::optional<Launch> read_launch(const std::filesystem::path& folder);

}  // namespace qv::lib
