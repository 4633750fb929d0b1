// tray-settings.json in the configuration folder: the tray's one setting of its own, whether the
// overlay pill is shown. Read afresh wherever it is needed; anything unusable means shown.
#pragma once

#include <expected>
#include <filesystem>

#include "base/error.h"

namespace qv::tray {

struct Prefs {
  bool overlay = true;
};

// The overlay setting of the file; true when it is missing, unreadable, blank or not a valid
// record ({"overlay": bool} or [bool]), and when the record leaves it out. Never fails.
bool read_prefs(const std::filesystem::path& file);

// Replaces the file: "{\n  \"overlay\": false\n}" (no final line feed), atomically.
std::expected<void, FileError> write_prefs(const std::filesystem::path& file, const Prefs& prefs);

}  // namespace qv::tray
