/*
 * Works out which configuration and data folders this command uses, which ones a registered MCP
 * server would find, and which variables a registration needs for the two to agree. `server_env`
 * supplies those variables; `registered_server` reads an entry back from a harness's file, and
 * `server_folders` replays the folder lookup with the environment that entry would get.
 * `folders_of` gives this command's side. Folders pass through `folder_form` so that they can be
 * compared as paths. The configuration files are only read here, never written.
 */
#include "agents/harness/server_entry.h"

#include <algorithm>
#include <cstdlib>

#include "agents/harness/claude.h"
#include "agents/harness/codex_config.h"
#include "agents/harness/connect.h"
#include "agents/harness/jsonc.h"
#include "agents/state/json_file.h"
#include "base/read_file.h"
#include "core/folders.h"

namespace qv::harness {
namespace fs = std::filesystem;

namespace {

// The absolute, normalised form two spellings of one folder share.
fs::path folder_form(const fs::path& p) {
  // Purely lexical after `absolute`: symbolic links are not resolved, so a link and its target
  // stay different folders. If `absolute` fails, the path is still normalised but may stay
  // relative.
  std::error_code ec;
  fs::path out = fs::absolute(p, ec).lexically_normal();
  if (ec) out = p.lexically_normal();
  // Normalising keeps a trailing slash, and a path with one has no filename: "/a/x/../b/" becomes
  // "/a/b/" and then "/a/b". The second test leaves the root "/" alone, as it has nothing after it
  // to strip.
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

std::optional<fs::path> folder_form(const std::optional<fs::path>& p) {
  if (!p) return std::nullopt;
  return folder_form(*p);
}

std::optional<std::string> process_env(std::string_view name) {
  // `getenv` needs a terminated string, which a string_view doesn't promise, hence the copy. A
  // variable set to nothing gives an empty string, not none.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

EnvVars server_env(const fs::path& home) {
  // An environment in which only HOME exists. Running the same folder lookup with it shows where a
  // server would look if its harness passed on nothing else.
  const core::EnvLookup home_only = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.string();
    return std::nullopt;
  };
  EnvVars out;
  auto add = [&](const char* var, const std::optional<fs::path>& here, const std::optional<fs::path>& bare) {
    auto mine = folder_form(here);
    // Nothing is added when this command's own folder is unknown. If only the bare lookup has no
    // answer, the two differ and the variable is added. Both sides are normalised first, so a mere
    // trailing slash doesn't cause a registration.
    if (mine && mine != folder_form(bare)) out.emplace_back(var, mine->string());
  };
  add("QUILLVANE_CONFIG_DIR", core::config_dir(), core::config_dir_in(home_only));
  add("QUILLVANE_DATA_DIR", core::data_dir(), core::data_dir_in(home_only));
  return out;
}

// Leaves `passed` empty, since the JSON form read here has no such list.
ServerEntry server_entry(const json::Value& entry) {
  ServerEntry out;
  if (!entry.is_object()) return out;
  if (auto command = entry.find("command"); command != entry.end() && command->is_string()) {
    out.command = command->get<std::string>();
  }
  if (auto args = entry.find("args"); args != entry.end() && args->is_array()) {
    for (const auto& a : *args) {
      // An argument of another type is left out and the rest move up: ["mcp", 1, "serve"] is read
      // as "mcp", "serve".
      if (a.is_string()) out.args.push_back(a.get<std::string>());
    }
  }
  if (auto env = entry.find("env"); env != entry.end() && env->is_object()) {
    for (const auto& [name, value] : env->items()) {
      if (value.is_string()) out.env.emplace_back(name, value.get<std::string>());
    }
  }
  return out;
}

bool has_server(Harness h, const lib::Paths& paths) {
  auto listed = [](const json::Value& doc) {
    if (!doc.is_object()) return false;
    auto servers = doc.find("mcpServers");
    // The member's mere presence counts, whatever its value. `registered_server` then gives an
    // entry too, though a value that isn't an object leaves all its fields empty.
    return servers != doc.end() && servers->is_object() && servers->contains("quillvane");
  };
  switch (h) {
    case Harness::ClaudeCode:
      return !mcp_servers(lib::read_json_or_null(paths.claude_json)).empty();
    case Harness::Codex: {
      auto text = lib::read_file(codex_dir(paths.home) / "config.toml");
      // Listing the table is enough, so this can be true where `registered_server` gives none
      // because `codex_server` couldn't make an entry of the text.
      return text && (codex_lists_server(*text) || codex_server(*text));
    }
    case Harness::Cursor:
      return listed(lib::read_json_or_null(paths.home / ".cursor" / "mcp.json"));
    case Harness::Gemini:
      return listed(read_jsonc_or_null(paths.home / ".gemini" / "settings.json"));
  }
  return false;
}

std::optional<ServerEntry> registered_server(Harness h, const lib::Paths& paths) {
  auto from_json = [](const json::Value& doc) -> std::optional<ServerEntry> {
    if (!doc.is_object()) return std::nullopt;
    auto servers = doc.find("mcpServers");
    if (servers == doc.end() || !servers->is_object()) return std::nullopt;
    auto entry = servers->find("quillvane");
    if (entry == servers->end()) return std::nullopt;
    return server_entry(*entry);
  };
  switch (h) {
    case Harness::ClaudeCode:
      // None here doesn't mean unregistered: `has_server` can be true for Claude Code at the same
      // time, because a single entry couldn't stand for several scopes.
      return std::nullopt;
    case Harness::Codex: {
      auto text = lib::read_file(codex_dir(paths.home) / "config.toml");
      if (!text) return std::nullopt;
      return codex_server(*text);
    }
    case Harness::Cursor:
      return from_json(lib::read_json_or_null(paths.home / ".cursor" / "mcp.json"));
    case Harness::Gemini:
      return from_json(read_jsonc_or_null(paths.home / ".gemini" / "settings.json"));
  }
  return std::nullopt;
}

Folders folders_of(const lib::Paths& paths) {
  Folders out{folder_form(paths.config), std::nullopt};
  // The data folder is taken as the one that holds the run folder: "/d/run" gives "/d". Without a
  // run folder it stays unknown.
  if (paths.run) out.data = folder_form(paths.run->parent_path());
  return out;
}

Folders server_folders(const ServerEntry& entry, Harness h, const fs::path& home) {
  // The order of the lookup matters: the entry's own variables win, even for HOME, then comes
  // `home`, and this process's environment is last.
  const core::EnvLookup seen = [&](std::string_view name) -> std::optional<std::string> {
    // A variable set twice counts with its last value, as the harnesses build the environment.
    for (auto it = entry.env.rbegin(); it != entry.env.rend(); ++it) {
      if (it->first == name) return it->second;
    }
    if (name == "HOME") return home.string();
    // Codex sees a variable of this process only if `env_vars` names it. If QUILLVANE_DATA_DIR is
    // set here but neither listed nor set by the entry, the lookup reports it as unset. HOME is
    // answered above, so it needs no listing. The other harnesses are taken to pass everything on.
    const bool passed = h != Harness::Codex || std::ranges::find(entry.passed, name) != entry.passed.end();
    return passed ? process_env(name) : std::nullopt;
  };
  return {folder_form(core::config_dir_in(seen)), folder_form(core::data_dir_in(seen))};
}

}  // namespace qv::harness
