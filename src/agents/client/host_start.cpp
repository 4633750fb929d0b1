/*
 * Finds a running host through its recorded endpoint, or starts one and polls until that endpoint
 * passes the same liveness test.
 */
#include "agents/client/host_start.h"

#include <thread>

#include "agents/host/client.h"

namespace qv::client {

std::optional<host::Endpoint> live_endpoint(std::optional<host::Endpoint> endpoint) {
  // The port is checked before the probe, which has to open a connection.
  if (!endpoint || !host::endpoint_port(*endpoint) || !host::probe(*endpoint)) return std::nullopt;
  // A running but older host counts as none, so ensure_running then starts the program.
  if (host::is_older(*endpoint, host::kProgramVersion)) return std::nullopt;
  return endpoint;
}

std::expected<host::Endpoint, std::string> ensure_running(const ProgramLookup& program,
                                                          const std::filesystem::path& folder,
                                                          std::chrono::milliseconds limit) {
  if (auto live = live_endpoint(host::read_endpoint(folder))) return *live;
  auto found = program();
  if (!found) return std::unexpected(found.error());
  if (auto started = host::spawn_host(*found, folder); !started) return std::unexpected(started.error());
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Looking before testing the deadline gives even a zero limit one look. With 250 ms and
    // instant probes, looks fall at about 0, 100, 200 and 300 ms.
    if (auto live = live_endpoint(host::read_endpoint(folder))) return *live;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::unexpected("the engine didn't start in time; see " + (folder / "host.log").string());
}

}  // namespace qv::client
