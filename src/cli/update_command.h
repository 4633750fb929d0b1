// `quillvane update`: says whether a newer release exists (--check, also as JSON), installs the
// latest release or the version given, or puts back the copy the last update replaced
// (--rollback). It never runs by itself; the host's background check only records and reports.
#pragma once

#include "agents/update/release_check.h"
#include "cli/args.h"
#include "cli/error_output.h"

namespace qv::cli {

// Runs the command; `build` is what this program's build fixes about releases. Report lines go
// to standard output, the download notice to standard error.
Outcome update_command(const args::UpdateArgs& args, const update::ReleaseSettings& build);

}  // namespace qv::cli
