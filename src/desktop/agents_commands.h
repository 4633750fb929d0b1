// The agents service of the desktop application and the commands in front of it: the brief
// (agents on or off, their cortex, the servers running now; read without running anything), the
// doctor report, and Claude Code's set-up as the application runs it (connect it to the open
// cortex, make a folder the agents' cortex, agents on or off, repair) for the command-line
// program the application finds. Set-up is the command line's own, so what the application
// writes is what `quillvane setup claude-code` writes.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "agents/doctor/report.h"
#include "agents/harness/claude.h"
#include "desktop/command.h"
#include "mcp/json_reader.h"

namespace qv::desktop {

// The brief as the page receives it: {"enabled", "cortex", "live"}. Never fails: agents.json
// reads as the command line's status shows it (missing: on with no cortex; unreadable: off).
json::Value agents_brief();

// The doctor report for `program`, or the sentence of the folders that cannot be found.
std::expected<doctor::Report, std::string> agents_status(const std::filesystem::path& program);
// Claude Code's set-up for `choice` with `program` as the command agents run: what it did, as
// the plain summary, or its sentence (the error and its causes).
std::expected<std::string, std::string> run_setup(const std::filesystem::path& program,
                                                  const harness::CortexChoice& choice);
// Set-up again as agents.json has it: off when it says agents are off, else with the agents'
// cortex (also when the file is missing or cannot be read).
std::expected<std::string, std::string> repair_agents(const std::filesystem::path& program);

namespace commands {
Reply agents_brief(const CommandCall& call);
// The doctor report, or the sentence of the folders that cannot be found.
Reply agents_status(const CommandCall& call);
// What set-up printed, as a JSON string, or its sentence; the report follows none.
Reply connect_claude_code(const CommandCall& call);
// Each runs set-up, then answers the report made after it; a failed set-up answers its sentence
// and no report, so the page knows nothing was switched.
Reply use_cortex_for_agents(const CommandCall& call);
Reply set_agents_enabled(const CommandCall& call);
Reply repair_agents(const CommandCall& call);
}  // namespace commands

}  // namespace qv::desktop
