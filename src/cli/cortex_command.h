// `quillvane cortex`: which cortex agents use (alone), the cortexes this computer knows (`list`),
// and choosing another (`use`, `new`: by path, or by the picker and the folder question when
// both standard input and standard output are terminals). Sessions already running keep their
// cortex; new sessions read the one chosen here from agents.json.
#pragma once

#include <optional>

#include "cli/args.h"
#include "cli/error_output.h"

namespace qv::cli {

Outcome cortex(const std::optional<args::CortexCommand>& command);

// "Agents are off: turn them on with quillvane agents on." on standard output.
Outcome agents_off_note(bool colour);

}  // namespace qv::cli
