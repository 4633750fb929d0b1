// The program path that harness registrations and hooks run: this program, or the installed
// copy in the bin folder when this file is that copy; a notice on standard error when agents
// would run a copy that may move.
#pragma once

#include <filesystem>

#include "cli/error_output.h"

namespace qv::cli {

// The running program as harness configurations name it (`quillvane` for `qil` beside it).
// Error: "finding quillvane's own path" caused by the system's reason.
std::expected<std::filesystem::path, Failure> own_program();

std::expected<std::filesystem::path, Failure> agent_program();

}  // namespace qv::cli
