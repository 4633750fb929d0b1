// Command dispatch: hands each command its record and returns the handler's outcome unchanged.
#pragma once

#include <optional>

#include "agents/update/release_check.h"
#include "cli/args.h"
#include "cli/error_output.h"

namespace qv::main {

// Runs the command; with none, the status report followed by a hint line. `build` is what the
// program's build fixes about releases (for `update` and the host's release check).
cli::Outcome dispatch(std::optional<args::Command> command, const update::ReleaseSettings& build);

}  // namespace qv::main
