// The tray's folders: the configuration folder as the desktop application finds it, and the data
// folder (server.json, presence files, speech models) only when it is a usable absolute path, so
// that nothing the tray reads, starts or cleans up can land in whatever folder it was started in.
#pragma once

#include <filesystem>
#include <optional>

#include "core/folders.h"

namespace qv::tray {

// core::config_dir.
std::optional<std::filesystem::path> config_dir();

// The data folder of core::data_dir_in, with an empty QUILLVANE_DATA_DIR counting as unset; none
// when the result is not absolute.
std::optional<std::filesystem::path> data_dir_in(const core::EnvLookup& env);
std::optional<std::filesystem::path> data_dir();

// The speech models folder: "models" in the data folder; none without one (never a temporary
// folder, where anyone could leave a model for the tray to load).
std::optional<std::filesystem::path> models_folder(const std::optional<std::filesystem::path>& data);

}  // namespace qv::tray
