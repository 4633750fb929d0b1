// The terminal commands: open a pane in the open cortex's folder with the shell Settings choose
// (typing the agent command for "claude"), type into it, resize and close it, and say which
// shell a new pane would start.
#pragma once

#include "desktop/command.h"

#include <optional>
#include <string>

namespace qv::desktop::commands {

// What a pane opened with `run` types: exactly "claude" stands for the agent command of Settings
// (trimmed), or "claude" itself when that is empty; anything else is typed as it is.
std::optional<std::string> command_to_run(const std::optional<std::string>& run,
                                          const std::optional<std::string>& agent_command);

Reply terminal_open(const CommandCall& call);
Reply terminal_write(const CommandCall& call);
Reply terminal_resize(const CommandCall& call);
Reply terminal_close(const CommandCall& call);
Reply terminal_shell(const CommandCall& call);

}  // namespace qv::desktop::commands
