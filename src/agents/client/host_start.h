// Making sure a host this build can talk to runs: the test by which a server.json counts as a
// live host, and the start-and-wait that the desktop programs run before they need one.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "agents/host/endpoint.h"

namespace qv::client {

// The endpoint when its url names 127.0.0.1 with a port, that port accepts a connection within
// 1 second, and it records a version not older than this build's; none otherwise.
std::optional<host::Endpoint> live_endpoint(std::optional<host::Endpoint> endpoint);

// The program to start as the host, looked up only when a host must be started; or why there is
// none.
using ProgramLookup = std::function<std::expected<std::filesystem::path, std::string>()>;

// The endpoint of a live host of server.json in `folder`; when there is none, starts the program
// `program` gives as the host (detached, output in folder/host.log) and looks again every 100 ms
// until `limit` has passed since the start. Errors: the lookup's or the start's own error; "the
// engine didn't start in time; see <folder>/host.log".
std::expected<host::Endpoint, std::string> ensure_running(const ProgramLookup& program,
                                                          const std::filesystem::path& folder,
                                                          std::chrono::milliseconds limit);

}  // namespace qv::client
