// Connecting harnesses to the agents' cortex and taking them out again: one connection run
// (`init`, `agents on`), one harness (`setup <harness>`), removal from one harness
// (`setup --remove`) and switching agents off (`agents off`).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agents/harness/paths.h"
#include "agents/harness/registry.h"
#include "agents/harness/server_entry.h"
#include "base/failure.h"

namespace qv::harness {

// What was done for one harness.
struct Connection {
  std::optional<std::string> server;  // the file the MCP server now stands in
  std::optional<std::string> manual;  // the command to run when registering failed
  std::optional<std::string> reason;  // why registering failed ("codex isn't on PATH")
  std::optional<std::string> hooks;   // the file holding the session hooks
  std::optional<std::string> note;    // one more line for the person (Codex)
  bool skills = false;
  bool skills_copied = false;  // Claude Code's skills are copies: no link could be made
  Harness harness = Harness::ClaudeCode;
};

struct ConnectReport {
  std::filesystem::path cortex;
  std::vector<Connection> connections;
  std::optional<std::filesystem::path> skills_folder;  // when skills were wanted and one connected
};

// CODEX_HOME when set, else ~/.codex.
std::filesystem::path codex_dir(const std::filesystem::path& home);

// What follows `claude` (for every project) or `codex` to register `program` as the MCP server
// of that harness, started with the variables `env`.
std::vector<std::string> mcp_add_args(Harness h, const std::filesystem::path& program, const EnvVars& env);

// The command a person runs to register the server themselves, as `sh` reads it: the program
// path always in single quotes, any other word when the shell needs them.
std::string manual_command(Harness h, const std::filesystem::path& program, const EnvVars& env);

// "Codex isn't connected: codex isn't on PATH" for each connection whose server was not added,
// joined by "; "; none when every one was.
std::optional<std::string> unconnected(const ConnectReport& report);

// Makes `cortex` (else the default cortex) the agents' cortex, switches agents on and connects
// each harness of the plan in order; the first failure ends the run (earlier ones stay).
std::expected<ConnectReport, Failure> connect(const lib::Paths& paths, const std::filesystem::path& program,
                                              std::optional<std::filesystem::path> cortex, const ConnectPlan& plan);
std::expected<Connection, Failure> connect_one(Harness h, const lib::Paths& paths,
                                               const std::filesystem::path& program, bool skills, bool hooks);
// Takes this program out of one harness; creates no file that is missing (Claude Code's
// settings.json excepted). Does not touch agents.json. When the harness still has the server
// afterwards (its program is not on PATH, or did not take it out), the sentence that says so:
// "Quillvane's MCP server is still in <file>: codex isn't on PATH; remove it yourself: ...".
std::expected<std::optional<std::string>, Failure> disconnect(Harness h, const lib::Paths& paths);
// Writes enabled false into agents.json, disconnects every harness and removes the shared skills;
// the sentences of the harnesses that kept the server.
std::expected<std::vector<std::string>, Failure> turn_agents_off(const lib::Paths& paths);

}  // namespace qv::harness
