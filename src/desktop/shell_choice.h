// The shell new terminal panes start: the one Settings names, else QUILLVANE_SHELL, else the
// user's login shell ($SHELL), else bash, else sh.
#pragma once

#include <optional>
#include <string>

#include "desktop/records.h"

namespace qv::desktop {

TerminalShell pick_shell(const std::optional<std::string>& saved);

}  // namespace qv::desktop
