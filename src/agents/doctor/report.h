// The doctor report: this program's path and version, the agent settings, every registration
// and hook of this program in Claude Code, what each harness has of it, the live sessions, the
// shared host, a verdict and the problems with their fixes. One record with one JSON form, for
// the `doctor` command and the desktop application alike. Collecting writes nothing (listing
// the live sessions drops stale presence files).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agents/harness/paths.h"
#include "agents/harness/registry.h"
#include "agents/presence.h"
#include "agents/state/agent_settings.h"
#include "mcp/json_reader.h"

namespace qv::harness {

// What one harness has of this program now.
struct State {
  Harness harness = Harness::ClaudeCode;
  std::string name;
  bool installed = false;
  bool server = false;
  bool hooks = false;
};

State states(Harness h, const lib::Paths& paths);

}  // namespace qv::harness

namespace qv::doctor {

enum class Status { Connected, Off, NoCortex, NotConnected, NeedsRepair };
enum class Scope { User, Local };

struct Registration {
  Scope scope = Scope::User;
  std::optional<std::string> project;
  std::string command;
  std::vector<std::string> args;
  bool current = false;
  bool exe_exists = false;
  std::optional<std::string> exe_version;
};

struct Hook {
  std::string event;
  std::string command;
  std::string file;
  bool current = false;
};

struct Engine {
  std::string url;
  std::uint32_t pid = 0;
  std::optional<std::string> version;
};

struct Problem {
  std::string message;
  std::string fix;
};

struct Report {
  std::string exe;
  std::string version;
  Status status = Status::NotConnected;
  std::optional<AgentSettings> agents;
  std::optional<bool> cortex_exists;
  bool claude_found = false;
  std::vector<Registration> registrations;
  std::vector<Hook> hooks;
  std::vector<harness::State> harnesses;
  std::vector<presence::Presence> live;
  std::optional<Engine> engine;
  std::vector<Problem> problems;
};

using VersionProbe = std::function<std::optional<std::string>(const std::filesystem::path&)>;

// Gathers the report. Never fails: what cannot be read counts as absent or becomes a problem.
Report collect(const lib::Paths& paths, const std::filesystem::path& exe, const VersionProbe& probe,
               bool claude_found);

// The JSON form: keys in field order, absent values as null.
json::Value to_json(const Report& report);

}  // namespace qv::doctor
