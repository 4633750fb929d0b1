// The shell new terminal panes start: the one Settings names, else QUILLVANE_SHELL, else the
// user's shell ($SHELL, then the password database's), else /bin/sh; the shells that read a
// login profile are started as login shells, so a PATH set up there is the pane's too.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop/records.h"

namespace qv::desktop {

TerminalShell pick_shell(const std::optional<std::string>& saved);

// The arguments that make `program` an interactive login shell: none for a program that is not
// a shell we know.
std::vector<std::string> login_args(const std::string& program);

}  // namespace qv::desktop
