// The cortex's own preference files, kept for the page inside the cortex's .quillvane folder so
// they travel with the cortex: "notes" (notes.json, which the tray reads too) and "bookmarks"
// (bookmarks.json). Only these two names are accepted, so a name never reaches another file.
// The value is stored exactly as the page sent it, pretty-printed, keys in their order.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/command.h"

namespace qv::desktop {

// The file of a preference name; "<name> isn't a cortex settings file" for any other name.
std::expected<std::filesystem::path, std::string> prefs_path(const std::filesystem::path& root, std::string_view name);

namespace commands {
// The stored value, or null before the first save (or for a file of white space).
Reply prefs_load(const CommandCall& call);
Reply prefs_save(const CommandCall& call);
}  // namespace commands

}  // namespace qv::desktop
