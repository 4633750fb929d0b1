/*
 * Adds "models" to the data folder, and passes a missing folder on as nullopt.
 */
#include "tray/places.h"

namespace qv::tray {

std::optional<std::filesystem::path> models_folder(const std::optional<std::filesystem::path>& data) {
  if (!data) return std::nullopt;
  return *data / "models";
}

}  // namespace qv::tray
