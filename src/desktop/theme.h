// The themes folder and the chosen theme. A theme is a JSON document that only the pages read:
// the user's own themes are the .json files of "themes" in the configuration folder, and the one
// every window wears is theme.json beside it (the tray follows that file). Nothing here looks
// inside a theme.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "desktop/command.h"
#include "mcp/json_reader.h"

namespace qv::desktop::theme {

// "themes" inside the configuration folder; neither made nor checked.
std::filesystem::path themes_dir(const std::filesystem::path& config);

// The value of theme.json; none when it is missing, blank, unreadable or not JSON.
std::optional<json::Value> read(const std::filesystem::path& config);

// Writes theme.json (two-space indent, a final line feed, replaced whole) unless it already holds
// an equal value, so the file and its time stay put for an unchanged choice.
std::expected<void, FileError> write_if_changed(const std::filesystem::path& config, const json::Value& value);

// JSON equality as a theme file means it: objects in any key order, 1 and 1.0 different.
bool same_json(const json::Value& a, const json::Value& b);

struct ThemeFile {
  std::string id;     // the file name less ".json"
  json::Value theme;  // what the file holds
};

// Every readable JSON file of the themes folder whose extension is exactly "json", by id in byte
// order; anything else is left out without a word.
std::vector<ThemeFile> list(const std::filesystem::path& config);

}  // namespace qv::desktop::theme

namespace qv::desktop::commands {
// Each fails with "there's no config folder" when there is none.
Reply themes_list(const CommandCall& call);
Reply themes_reveal(const CommandCall& call);
Reply theme_use(const CommandCall& call);
}  // namespace qv::desktop::commands
