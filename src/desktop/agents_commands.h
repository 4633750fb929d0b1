// What the Agents screen reads of the agents' connection: the brief (agents on or off, their
// cortex, the servers running now; read without running anything) and the doctor report for the
// command-line program the application finds.
#pragma once

#include "desktop/command.h"
#include "mcp/json_reader.h"

namespace qv::desktop {

// The brief as the page receives it: {"enabled", "cortex", "live"}. Never fails: agents.json
// reads as the command line's status shows it (missing: on with no cortex; unreadable: off).
json::Value agents_brief();

namespace commands {
Reply agents_brief(const CommandCall& call);
// The doctor report, or the sentence of the folders that cannot be found.
Reply agents_status(const CommandCall& call);
}  // namespace commands

}  // namespace qv::desktop
