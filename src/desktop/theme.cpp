/*
 * Reads, compares, writes and lists theme files, and answers the pages' theme commands with them.
 * Each command first asks for the configuration folder and fails without one; the functions in the
 * theme namespace take that folder as an argument. Choosing a theme reads the present file and
 * compares before it writes, while listing passes over files it can't use, so one bad file doesn't
 * hide the others.
 */
#include "desktop/theme.h"

#include <algorithm>
#include <system_error>

#include "agents/state/json_file.h"
#include "base/utf8.h"
#include "core/folders.h"
#include "desktop/system_open.h"

namespace qv::desktop::theme {

std::filesystem::path themes_dir(const std::filesystem::path& config) { return config / "themes"; }

namespace {

std::optional<json::Value> read_file(const std::filesystem::path& path) {
  auto text = lib::read_json_text(lib::JsonFile{path});
  // The outer check catches a failed read, the inner one a file that gave no text to parse.
  if (!text || !*text) return std::nullopt;
  auto value = json::parse(**text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

std::optional<json::Value> read(const std::filesystem::path& config) { return read_file(config / "theme.json"); }

bool same_json(const json::Value& a, const json::Value& b) {
  using T = json::Value::value_t;
  // The type check comes first because nlohmann's own == compares numbers across kinds and would
  // find 1 equal to 1.0.
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case T::object: {
      // With equal sizes and unique keys, finding each key of `a` in `b` is enough; `b` can't hold
      // one more.
      if (a.size() != b.size()) return false;
      for (const auto& [key, value] : a.items()) {
        auto it = b.find(key);
        if (it == b.end() || !same_json(value, *it)) return false;
      }
      return true;
    }
    case T::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_json(a[i], b[i])) return false;
      return true;
    }
    default:
      // Same kinds compare as nlohmann does: strings byte for byte, numbers by value.
      return a == b;
  }
}

std::expected<void, FileError> write_if_changed(const std::filesystem::path& config, const json::Value& value) {
  // A missing or malformed theme.json reads as none, so it counts as changed and is written over.
  if (auto current = read(config); current && same_json(*current, value)) return {};
  return lib::write_json_value(lib::JsonFile{config / "theme.json", true}, value);
}

std::vector<ThemeFile> list(const std::filesystem::path& config) {
  std::vector<ThemeFile> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(themes_dir(config), ec);
  if (ec) return out;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    if (path.extension() != ".json") continue;
    auto id = path.stem().string();
    // The id becomes a JSON string in the reply, and JSON text has to be valid UTF-8.
    if (id.empty() || !utf8::valid(id)) continue;
    auto value = read_file(path);
    if (!value) continue;
    out.push_back({std::move(id), std::move(*value)});
  }
  std::ranges::sort(out, {}, &ThemeFile::id);
  return out;
}

}  // namespace qv::desktop::theme

namespace qv::desktop::commands {

namespace {
constexpr const char* kNoConfig = "there's no config folder";
}

Reply themes_list(const CommandCall&) {
  auto config = core::config_dir();
  if (!config) return Reply::error(kNoConfig);
  auto out = json::Value::array();
  // nlohmann turns a braced list of pairs that each start with a string into an object, here with
  // the keys "id" and "theme".
  for (auto& file : theme::list(*config)) out.push_back(json::Value{{"id", file.id}, {"theme", file.theme}});
  return Reply::json(out);
}

Reply themes_reveal(const CommandCall&) {
  auto config = core::config_dir();
  if (!config) return Reply::error(kNoConfig);
  auto dir = theme::themes_dir(*config);
  std::error_code ec;
  // Makes the folder for a user who has none yet, so there is something to open; one that already
  // exists is no error.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Reply::error(ec.message());
  if (auto opened = open_with_system(dir.string()); !opened) return Reply::error(opened.error());
  return Reply::null();
}

Reply theme_use(const CommandCall& call) {
  auto config = core::config_dir();
  if (!config) return Reply::error(kNoConfig);
  if (auto written = theme::write_if_changed(*config, call.args.value("theme")); !written) {
    return Reply::error(written.error().text() + ": " + written.error().io.message);
  }
  return Reply::null();
}

}  // namespace qv::desktop::commands
