// Where the tray keeps its speech models. Its configuration and data folders are the system's
// (core::config_dir, core::data_dir), so that the host it starts and the programs it reads about
// look where it looks.
#pragma once

#include <filesystem>
#include <optional>

namespace qv::tray {

// The speech models folder: "models" in the data folder; none without one (never a temporary
// folder, where anyone could leave a model for the tray to load).
std::optional<std::filesystem::path> models_folder(const std::optional<std::filesystem::path>& data);

}  // namespace qv::tray
