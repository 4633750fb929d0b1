// The developer panel's view of the engine: this process, the host server.json names when its
// port answers (never its token), the embed lease of the open cortex as the host reports it,
// and the agent sessions running now. Never fails: what cannot be had is null or empty.
#pragma once

#include "desktop/command.h"
#include "desktop/records.h"

namespace qv::desktop {

class AppState;

EngineStatus engine_status(AppState& state);

namespace commands {
Reply engine_status(const CommandCall& call);
}  // namespace commands

}  // namespace qv::desktop
