/*
 * Gathers the engine's status from independent sources: this process, the host's endpoint file and
 * port, the open cortex's client and the run folder. Each source fills its own field, and one that
 * fails leaves that field as it was built, so the others still reach the page.
 */
#include "desktop/engine_status.h"

#include <unistd.h>

#include "agents/client/operations.h"
#include "agents/host/client.h"
#include "agents/presence.h"
#include "core/folders.h"
#include "desktop/app_state.h"

namespace qv::desktop {

EngineStatus engine_status(AppState& state) {
  EngineStatus status;
  status.pid = static_cast<std::uint32_t>(::getpid());
  if (auto data = core::data_dir()) {
    // An endpoint file can outlast its host, so the host is shown only when the probe succeeds
    // too. The view copies url, pid and version, and leaves the token out.
    if (auto endpoint = host::read_endpoint(*data); endpoint && host::probe(*endpoint)) {
      status.host = HostView{endpoint->url, endpoint->pid, endpoint->version};
    }
  }
  if (auto info = client::info(*state.client()); info) status.lease = info->lease;
  if (auto run = core::run_dir()) status.sessions = presence::live_sessions(*run);
  return status;
}

namespace commands {

Reply engine_status(const CommandCall& call) { return Reply::json(to_json(desktop::engine_status(*call.state))); }

}  // namespace commands

}  // namespace qv::desktop
