/*
 * Loads and stores two small JSON files per cortex. Both commands first turn the page's name into
 * a path through prefs_path, so a refused name ends the call before any file is touched, and every
 * failure goes back as an error reply.
 */
#include "desktop/prefs.h"

#include <cerrno>
#include <system_error>

#include "agents/state/json_file.h"
#include "core/folders.h"
#include "desktop/app_state.h"

namespace qv::desktop {

std::expected<std::filesystem::path, std::string> prefs_path(const std::filesystem::path& root, std::string_view name) {
  if (name != "notes" && name != "bookmarks") return std::unexpected(std::string(name) + " isn't a cortex settings file");
  return core::state_dir(root) / (std::string(name) + ".json");
}

namespace commands {

Reply prefs_load(const CommandCall& call) {
  auto path = prefs_path(call.state->cortex_root(), call.args.text("name"));
  if (!path) return Reply::error(path.error());
  auto text = lib::read_json_text(lib::JsonFile{*path});
  if (!text) return Reply::error(text.error().text() + ": " + text.error().io.message);
  // The read succeeded but gave no text, which is a normal answer, unlike the failure above.
  if (!*text) return Reply::null();
  auto value = json::parse(**text);
  if (!value) {
    auto e = FileError::invalid(path->string(), value.error().text());
    return Reply::error(e.text() + ": " + e.reader);
  }
  return Reply::json(*value);
}

Reply prefs_save(const CommandCall& call) {
  auto path = prefs_path(call.state->cortex_root(), call.args.text("name"));
  if (!path) return Reply::error(path.error());
  // With the error_code overload a failed check doesn't throw; it counts as no folder and ends in
  // the ENOENT reply.
  std::error_code ec;
  // The cortex's private folder is not made here: a save into a cortex without one fails.
  if (!std::filesystem::is_directory(path->parent_path(), ec)) {
    auto e = FileError::write(path->string(), IoError::from_errno(ENOENT));
    return Reply::error(e.text() + ": " + e.io.message);
  }
  // The value is written as received, with no check of its shape.
  if (auto written = lib::write_json_value(lib::JsonFile{*path}, call.args.value("value")); !written) {
    return Reply::error(written.error().text() + ": " + written.error().io.message);
  }
  return Reply::null();
}

}  // namespace commands

}  // namespace qv::desktop
