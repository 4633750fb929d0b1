/*
 * Stores the launch record as tray.json and reads it back with the same three keys; writing
 * reports its failures, while reading turns a failure into none.
 */
#include "agents/state/launch.h"

#include <utility>

#include "agents/state/json_file.h"
#include "base/utf8.h"

namespace qv::lib {

Status write_launch(const std::filesystem::path& folder, const Launch& launch) {
  const std::filesystem::path file = folder / "tray.json";
  // Both paths are checked before anything is written, so a refusal here leaves the old file in
  // place.
  for (const auto& [name, path] : {std::pair{"app", &launch.app}, std::pair{"tray", &launch.tray}}) {
    if (!utf8::valid(path->native())) {
      return std::unexpected(
          CoreError::from(FileError::invalid(file.string(), std::string("the ") + name + " path isn't UTF-8 text")));
    }
  }
  json::Value value = json::Value::object();
  value["version"] = launch.version;
  value["app"] = launch.app.string();
  value["tray"] = launch.tray.string();
  if (auto written = write_json_value({file, false}, value); !written) {
    return std::unexpected(CoreError::from(written.error()));
  }
  return {};
}

std::optional<Launch> read_launch(const std::filesystem::path& folder) {
  auto text = read_json_text({folder / "tray.json", false});
  if (!text || !*text) return std::nullopt;
  // The fields hold references to these strings, so they are moved into the result only after
  // read_record has succeeded.
  std::string version, app, tray;
  const RecordField fields[] = {text_field("version", version), text_field("app", app), text_field("tray", tray)};
  if (!read_record(**text, "Launch", fields)) return std::nullopt;
  return Launch{std::move(version), std::move(app), std::move(tray)};
}

}  // namespace qv::lib
