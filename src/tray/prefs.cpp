/*
 * Keeps one boolean in a JSON file: a read falls back to true whenever it can't get a value, while
 * a failed write is returned to the caller.
 */
#include "tray/prefs.h"

#include <optional>

#include "agents/state/json_file.h"

namespace qv::tray {

bool read_prefs(const std::filesystem::path& file) {
  auto text = lib::read_json_text({file, false});
  if (!text || !*text) return true;
  bool overlay = true;
  const lib::RecordField fields[] = {lib::bool_field("overlay", overlay, false)};
  if (!lib::read_record(**text, "Prefs", fields)) return true;
  return overlay;
}

std::expected<void, FileError> write_prefs(const std::filesystem::path& file, const Prefs& prefs) {
  json::Value value = json::Value::object();
  value["overlay"] = prefs.overlay;
  return lib::write_json_value({file, false}, value);
}

}  // namespace qv::tray
