/*
 * Answers the window's requests about cortexes with a JSON value, null or an error text in a
 * Reply. The root of the open cortex is shared through AppState: the cards and the folder picker
 * read it, and the switch replaces it as its last step, once the new folder has passed its checks.
 * Graphs come straight from an index on disk, so the cortex asked about need not be the open one.
 * The vault list is read from Obsidian's own JSON file, and trouble there yields an empty list
 * instead of an error.
 */
#include "desktop/cortex_commands.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "agents/client/operations.h"
#include "agents/state/agent_settings.h"
#include "base/clock.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "core/folders.h"
#include "core/index/graph.h"
#include "core/note/path_text.h"
#include "core/ops/reading.h"
#include "desktop/app_state.h"
#include "desktop/settings_commands.h"
#include "desktop/shell.h"
#include "desktop/side_paths.h"

namespace qv::desktop {

namespace fs = std::filesystem;

namespace {

// The open mark is tested twice. The canonical path matches an entry that reaches the open root
// through a symlink or "..", while the plain comparison still matches when canonical fails, as it
// does for a folder that no longer exists.
CortexCard card_for(const std::string& entry, const fs::path& open_root) {
  CortexEntry e = lib::cortex_entry(entry, std::nullopt, {});
  std::error_code ec;
  auto canonical = fs::canonical(entry, ec);
  bool open = (!ec && canonical == open_root) || fs::path(entry) == open_root;
  return CortexCard{e.path, e.name, e.exists, open, e.summary, e.problem};
}

// Obsidian's own list of vaults, in its configuration folder.
std::optional<fs::path> obsidian_registry() {
  // An empty XDG_CONFIG_HOME counts as unset, so the home folder is used then too.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return fs::path(xdg) / "obsidian/obsidian.json";
  auto home = core::home_dir();
  if (!home) return std::nullopt;
  return *home / ".config/obsidian/obsidian.json";
}

// Turns one registry value into a vault, or none when it is no object, has no text path, or names
// something that isn't a folder now. A missing "ts" doesn't drop the vault; it only leaves
// last_opened empty.
std::optional<ObsidianVault> vault_entry(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto path = v.find("path");
  if (path == v.end() || !path->is_string()) return std::nullopt;
  const std::string& text = path->get_ref<const std::string&>();
  std::error_code ec;
  if (!fs::is_directory(text, ec)) return std::nullopt;
  // The folder's own name serves as the vault's name: "/home/u/notes" gives "notes". A path ending
  // in a slash has an empty filename and is left out, as is one ending in "." or "..".
  std::string name = core::path_text(fs::path(text).filename());
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  ObsidianVault vault{std::move(name), text, std::nullopt};
  if (auto ts = v.find("ts"); ts != v.end()) {
    if (ts->is_number_integer()) {
      vault.last_opened = ts->get<std::int64_t>();
    } else if (ts->is_number_unsigned() && ts->get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
      vault.last_opened = static_cast<std::int64_t>(ts->get<std::uint64_t>());
    }
  }
  return vault;
}

}  // namespace

CortexInfo cortex_info(AppState& state) {
  return CortexInfo{state.cortex_root().string(), core::today(), state.missing(), state.missing_error(),
                    agents_repaired()};
}

namespace commands {

Reply cortex_info(const CommandCall& call) { return Reply::json(to_json(desktop::cortex_info(*call.state))); }

Reply switch_cortex(const CommandCall& call) {
  AppState& state = *call.state;
  std::string path(unicode::trim(call.args.text("path")));
  std::error_code ec;
  // The error_code overload reports a failed lookup as false instead of throwing, so an unreadable
  // path gets the same answer as a missing one.
  if (!fs::is_directory(path, ec)) return Reply::error(path + " isn't a folder.");
  auto root = check_cortex(path);
  if (!root) return Reply::error(root.error().message);
  auto open = open_cortex_client(*root);
  if (!open) return Reply::error(open.error());
  // The host opens the cortex (making its managed folders and index); nothing changed yet.
  if (auto info = client::info(*open->client); !info) return Reply::error(info.error().text());

  // A switch asked for later may have applied meanwhile: it wins, and this one answers with the
  // cortex now shown.
  state.switch_to(std::move(*open), call.arrival, call.shell);
  // Built from the state after the switch, not from `root`, since the two can differ when a later
  // request has won.
  return Reply::json(to_json(desktop::cortex_info(state)));
}

Reply forget_cortex(const CommandCall& call) {
  auto forgotten = call.state->settings().forget_cortex(call.args.text("path"));
  if (!forgotten) return Reply::error(forgotten.error());
  return Reply::json(to_json(settings_view(*call.state)));
}

Reply cortex_cards(const CommandCall& call) {
  // Root and settings are each taken once before the loop, so all cards are judged against the
  // same open cortex.
  fs::path root = call.state->cortex_root();
  Settings settings = call.state->settings().settings();
  json::Value cards = json::Value::array();
  for (const auto& entry : settings.recent_cortexes) cards.push_back(to_json(card_for(entry, root)));
  return Reply::json(cards);
}

Reply cortex_graph(const CommandCall& call) {
  auto index = core::open_existing_index(call.args.text("path"));
  if (!index) return Reply::error(index.error().message());
  // Two outcomes are kept apart: failing to open the index is an error, while having no index
  // gives null.
  if (!*index) return Reply::null();
  auto graph = index::graph_snapshot(**index);
  if (!graph) return Reply::error(graph.error().message());
  json::Value v = *graph;
  return Reply::json(v);
}

Reply pick_folder(const CommandCall& call) {
  auto chosen = call.shell.pick_folder("Choose a cortex folder", call.state->cortex_root());
  if (!chosen) return Reply::null();
  return Reply::json(json::Value(core::path_text(*chosen)));
}

Reply obsidian_vaults(const CommandCall&) {
  json::Value out = json::Value::array();
  auto registry = obsidian_registry();
  if (!registry) return Reply::json(out);
  auto text = lib::read_file(*registry);
  if (!text || unicode::trim(*text).empty()) return Reply::json(out);
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return Reply::json(out);
  auto vaults = parsed->find("vaults");
  if (vaults == parsed->end() || !vaults->is_object()) return Reply::json(out);
  std::vector<ObsidianVault> list;
  for (const auto& [key, value] : vaults->items()) {
    if (auto vault = vault_entry(value)) list.push_back(std::move(*vault));
  }
  // Dated vaults come first, newest at the top, then the undated ones: 5, none, 9 becomes 9, 5,
  // none. Two undated vaults compare as equal, and the stable sort keeps them in the order they
  // were read.
  std::stable_sort(list.begin(), list.end(), [](const ObsidianVault& a, const ObsidianVault& b) {
    if (a.last_opened && b.last_opened) return *a.last_opened > *b.last_opened;
    return a.last_opened.has_value() && !b.last_opened.has_value();
  });
  for (const auto& v : list) out.push_back(to_json(v));
  return Reply::json(out);
}

}  // namespace commands

}  // namespace qv::desktop
