// Claude Code: registering this program's MCP server with `claude mcp add` for every project,
// its hooks and tool permission in Claude Code's settings.json, the skills, and taking all of it
// out again; and reading Claude Code's .claude.json for this program's registrations.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agents/harness/paths.h"
#include "agents/harness/server_entry.h"
#include "base/failure.h"
#include "mcp/json_reader.h"

namespace qv::harness {

// One registration of this program (server name `quillvane`) in .claude.json.
struct ClaudeRegistration {
  enum class Scope { User, Local };
  Scope scope = Scope::User;
  std::optional<std::string> project;  // Local: the key under "projects"
  json::Value entry;                   // the value stored under `quillvane`
};

// The user-scope registration first, then each project's, in the file's order.
std::vector<ClaudeRegistration> mcp_servers(const json::Value& claude_json);
// The folder after the first "--cortex" or "--vault" of a registration's args, if any.
std::optional<std::string> registered_cortex(const std::vector<ClaudeRegistration>& registrations);
// Two consecutive components "target" then "debug" or "release".
bool in_build_output(const std::filesystem::path& program);
// Whether `claude` is on PATH.
bool claude_on_path();

struct CortexUnspecified {};
struct CortexOff {};
using CortexChoice = std::variant<std::filesystem::path, CortexUnspecified, CortexOff>;

// What connecting Claude Code did.
struct ClaudeSetup {
  std::string cortex;
  std::string program;
  std::string settings_file;
  bool registered = false;  // `claude mcp add` ran and succeeded; false when claude is missing
  std::optional<std::string> unregistered;  // why not, when not
  std::optional<std::string> manual;        // then the command that registers it by hand
  bool in_build_output = false;
  bool skills = false;
  bool skills_linked = false;
  bool hooks = false;
};

// Removes every registration of this program (user scope, and local scope in each registered
// project that still exists) and our hooks from the settings files, the permission kept.
std::expected<void, Failure> remove_claude_registrations(const lib::Paths& paths);
// Fixes the agents' cortex, re-registers the server, writes hooks and permission, and places or
// removes the skills. With CortexOff it switches agents off instead and returns none.
std::expected<std::optional<ClaudeSetup>, Failure> connect_claude(const lib::Paths& paths,
                                                                  const std::filesystem::path& program,
                                                                  const CortexChoice& choice, bool skills,
                                                                  bool hooks);
std::expected<void, Failure> disconnect_claude(const lib::Paths& paths);

}  // namespace qv::harness
