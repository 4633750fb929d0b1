// This program's MCP server as a harness has it registered (the command, its arguments and the
// environment the harness gives it), and the folders that registered command will find. Harnesses
// do not all pass their environment on: Codex gives its servers little more than HOME and PATH,
// Gemini CLI may drop variables by name, and a harness started from the desktop has no shell's
// variables at all. So set-up registers the configuration and data folders themselves whenever
// this environment puts them elsewhere than the home folder alone would.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/harness/hook_entries.h"
#include "agents/harness/paths.h"
#include "agents/harness/registry.h"
#include "mcp/json_reader.h"

namespace qv::harness {

struct ServerEntry {
  std::string command;
  std::vector<std::string> args;
  EnvVars env;                      // variables the registration sets
  std::vector<std::string> passed;  // variables Codex passes on from its own environment (env_vars)
};

// QUILLVANE_CONFIG_DIR and QUILLVANE_DATA_DIR, as absolute folders, each when this environment
// puts that folder elsewhere than the home folder `home` alone does; empty in the usual case.
EnvVars server_env(const std::filesystem::path& home);

// {"command": ..., "args": [...], "env": {...}} of a JSON registration; what is missing or of
// another type is left empty.
ServerEntry server_entry(const json::Value& entry);

// Whether the harness has this program's server registered: Claude Code in any scope of its
// .claude.json, Codex by its table in config.toml (or the table's header line, for a file this
// program cannot read otherwise), Cursor and Gemini CLI by a
// `quillvane` member of their "mcpServers". A file that cannot be read counts as none.
bool has_server(Harness h, const lib::Paths& paths);

// Codex's (config.toml), Cursor's (mcp.json) or Gemini CLI's (settings.json) entry; none when
// there is none or the file cannot be read. Claude Code has one per scope (claude.h).
std::optional<ServerEntry> registered_server(Harness h, const lib::Paths& paths);

struct Folders {
  std::optional<std::filesystem::path> config;
  std::optional<std::filesystem::path> data;
};
// This command's own configuration and data folders (from `paths`), in the form of server_folders.
Folders folders_of(const lib::Paths& paths);
// The configuration and data folders that `entry`, started by harness `h` from this environment
// with the home folder `home`, finds (relative ones made absolute here).
Folders server_folders(const ServerEntry& entry, Harness h, const std::filesystem::path& home);

}  // namespace qv::harness
