// The application's entry in the desktop's launcher and window list: a `.desktop` file named
// after the application's identifier, and its icon at each size in the hicolor theme, both in
// the user's data folder (XDG_DATA_HOME, else ~/.local/share), rewritten at every start where
// they differ, so that they always name the program that runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qv::desktop {

// The identifier the desktop matches windows and entries by.
inline constexpr const char* kAppId = "app.quillvane.desktop";

struct Icon {
  int size = 0;     // its edge in pixels
  std::string png;  // the PNG file's bytes
};

// ${XDG_DATA_HOME:-~/.local/share}; none without either.
std::optional<std::filesystem::path> user_data_home();

// The entry's text for the program `app`.
std::string desktop_entry(const std::filesystem::path& app);

// Writes `data_home`/applications/<id>.desktop and `data_home`/icons/hicolor/<n>x<n>/apps/<id>.png
// where they differ from what is there. Errors: the first write that failed.
Status install_desktop_entry(const std::filesystem::path& data_home, const std::filesystem::path& app,
                             const std::vector<Icon>& icons);

}  // namespace qv::desktop
