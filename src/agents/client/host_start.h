// Making sure a host this build can talk to runs: the test by which a server.json counts as a
// live host, and the start-and-wait that the desktop programs run before they need one.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "agents/host/endpoint.h"

namespace qv::client {

// The endpoint when its url names 127.0.0.1 with a port, that port accepts a connection within
// 1 second, and it records a version not older than this build's; none otherwise.
std::optional<host::Endpoint> live_endpoint(std::optional<host::Endpoint> endpoint);

// The endpoint of a live host of server.json in `folder`; when there is none, starts `program`
// as the host (detached, output in folder/host.log) and looks again every 100 ms until `limit`
// has passed since the start. Errors: the start's own error; "the engine didn't start in time;
// see <folder>/host.log".
std::expected<host::Endpoint, std::string> ensure_running(const std::filesystem::path& program,
                                                          const std::filesystem::path& folder,
                                                          std::chrono::milliseconds limit);

}  // namespace qv::client
