// `quillvane install`: copies the running program into the bin folder as `quillvane` with `qil`
// beside it and puts that folder on the user's PATH, so both names work in new terminals and
// agents registered with the installed path keep working across updates.
#pragma once

#include "cli/args.h"
#include "cli/error_output.h"

namespace qv::cli {

Outcome install_command(const args::InstallArgs& args);

}  // namespace qv::cli
