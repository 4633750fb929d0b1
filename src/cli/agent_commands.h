// The commands that wire agents to the memory: `agents` (on, off, or which), `setup <harness>`
// (with --remove), `doctor` (what is connected and what to fix) and `hook` (session-start and
// stop, run by the harnesses themselves).
#pragma once

#include <optional>

#include "cli/args.h"
#include "cli/error_output.h"

namespace qv::cli {

Outcome agents(std::optional<args::OnOff> state);
Outcome setup(const args::SetupArgs& args);
Outcome doctor(bool json);
// Never fails towards the harness: a problem is one "quillvane: ..." line on standard error and
// the hook ends with success and no answer.
Outcome hook(const args::HookCommand& command);

}  // namespace qv::cli
