// The folders the agent commands work with, found once per command: Claude Code's configuration
// folder and its .claude.json, the home folder, this program's configuration folder (agents.json)
// and the run folder of the sessions' presence files.
#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"

namespace qv::harness {

// CLAUDE_CONFIG_DIR when set, else ~/.claude. Fails only without it and without a home folder.
Result<std::filesystem::path> claude_dir();
// .claude.json inside CLAUDE_CONFIG_DIR when set, else directly in the home folder.
Result<std::filesystem::path> claude_json_path();

}  // namespace qv::harness

namespace qv::lib {

struct Paths {
  std::filesystem::path claude_dir;
  std::filesystem::path claude_json;
  std::filesystem::path home;
  std::optional<std::filesystem::path> config;  // holds agents.json; may be unknown
  std::optional<std::filesystem::path> run;     // presence files; may be unknown

  // Fails, touching nothing, only when the home folder cannot be found ("no home folder: ...").
  static Result<Paths> discover();
};

}  // namespace qv::lib
