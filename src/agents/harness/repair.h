// Claude Code set up the way the desktop application does it, for every agent action of the
// application (connect, make a folder the agents' cortex, agents on or off, repair, the quiet
// repair at start-up): the command line's own Claude Code set-up, always with the skills and the
// hooks, and the plain summary of what it did that the application shows.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "agents/harness/claude.h"
#include "agents/harness/paths.h"
#include "base/failure.h"

namespace qv::harness {

// What a set-up did, as plain text without a final line feed: one sentence when agents were
// turned off (no outcome), else the connection's rows (label padded to 13 after two spaces) and
// the closing sentence. Without `claude` on PATH the MCP server row says how to register it by
// hand, in a command for `sh` with the program in single quotes (the variables that point it at
// this configuration's folders included).
std::string setup_summary(const std::optional<ClaudeSetup>& outcome);

// Runs Claude Code's set-up for `choice` (a folder: it becomes the agents' cortex; unspecified:
// the cortex agents already use; off: agents off and this program taken out) with `program` as
// the command it registers, and gives its summary; set-up's own error as it is.
std::expected<std::string, Failure> repair(const lib::Paths& paths, const std::filesystem::path& program,
                                           const CortexChoice& choice);

}  // namespace qv::harness
