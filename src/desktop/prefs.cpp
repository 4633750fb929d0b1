#include "desktop/prefs.h"

#include <system_error>

#include "base/atomic_write.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "core/folders.h"
#include "desktop/app_state.h"
#include "mcp/json_writer.h"

namespace qv::desktop {

std::expected<std::filesystem::path, std::string> prefs_path(const std::filesystem::path& root, std::string_view name) {
  if (name != "notes" && name != "bookmarks") return std::unexpected(std::string(name) + " isn't a cortex settings file");
  return core::state_dir(root) / (std::string(name) + ".json");
}

namespace commands {

Reply prefs_load(const CommandCall& call) {
  auto path = prefs_path(call.state->cortex_root(), call.args.text("name"));
  if (!path) return Reply::error(path.error());
  auto text = lib::read_file(*path);
  if (!text) {
    if (text.error().kind == IoKind::not_found) return Reply::null();
    auto e = FileError::read(path->string(), text.error());
    return Reply::error(e.text() + ": " + e.io.message);
  }
  if (unicode::trim(*text).empty()) return Reply::null();
  auto value = json::parse(*text);
  if (!value) {
    auto e = FileError::invalid(path->string(), value.error().text());
    return Reply::error(e.text() + ": " + e.reader);
  }
  return Reply::json(*value);
}

Reply prefs_save(const CommandCall& call) {
  auto path = prefs_path(call.state->cortex_root(), call.args.text("name"));
  if (!path) return Reply::error(path.error());
  std::error_code ec;
  // The cortex's private folder is not made here: a save into a cortex without one fails.
  if (!std::filesystem::is_directory(path->parent_path(), ec)) {
    auto e = FileError::write(path->string(), IoError::from_errno(ENOENT));
    return Reply::error(e.text() + ": " + e.io.message);
  }
  if (auto written = lib::write_atomic(*path, json::write_pretty(call.args.value("value"))); !written) {
    auto e = FileError::write(path->string(), written.error());
    return Reply::error(e.text() + ": " + e.io.message);
  }
  return Reply::null();
}

}  // namespace commands

}  // namespace qv::desktop
