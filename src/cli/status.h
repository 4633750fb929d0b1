// `quillvane status` (also `quillvane` alone): whether agents are on, the cortexes this computer
// knows with what each holds and the agent sessions on it, and whether a newer release is known;
// with --json the same facts as one object. Status only reads (listing the live sessions clears
// away the files of sessions that ended).
#pragma once

#include "cli/error_output.h"

namespace qv::cli {

Outcome status(bool json);

}  // namespace qv::cli
