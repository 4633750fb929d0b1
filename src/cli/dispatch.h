// Command dispatch: hands each command its record and returns the handler's outcome unchanged.
#pragma once

#include <optional>

#include "cli/args.h"
#include "cli/failure.h"

namespace qv::main {

// Runs the command; with none, the status report followed by a hint line.
cli::Outcome dispatch(std::optional<args::Command> command);

}  // namespace qv::main
