#include "tray/places.h"

#include <cstdlib>
#include <string>

namespace qv::tray {

namespace fs = std::filesystem;

std::optional<fs::path> config_dir() { return core::config_dir(); }

std::optional<fs::path> data_dir_in(const core::EnvLookup& env) {
  auto folder = core::data_dir_in([&](std::string_view name) -> std::optional<std::string> {
    auto value = env(name);
    if (name == "QUILLVANE_DATA_DIR" && value && value->empty()) return std::nullopt;
    return value;
  });
  if (!folder || !folder->is_absolute()) return std::nullopt;
  return folder;
}

std::optional<fs::path> data_dir() {
  return data_dir_in([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

std::optional<fs::path> models_folder(const std::optional<fs::path>& data) {
  if (!data) return std::nullopt;
  return *data / "models";
}

}  // namespace qv::tray
