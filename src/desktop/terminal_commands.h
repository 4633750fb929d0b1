// The terminal commands: open a pane in the open cortex's folder with the shell Settings choose
// (typing the agent command for "claude"), type into it, resize and close it, and say which
// shell a new pane would start.
#pragma once

#include "desktop/command.h"

namespace qv::desktop::commands {

Reply terminal_open(const CommandCall& call);
Reply terminal_write(const CommandCall& call);
Reply terminal_resize(const CommandCall& call);
Reply terminal_close(const CommandCall& call);
Reply terminal_shell(const CommandCall& call);

}  // namespace qv::desktop::commands
