// How clients (mcp serve, the desktop application, the tray) reach the shared host: see whether
// the host named by server.json answers, and start a new one detached when none does.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "agents/host/endpoint.h"

namespace qv::host {

// True when a TCP connection to 127.0.0.1 at the endpoint's port succeeds within 1 second; the
// connection is closed at once without sending anything. A url without a usable port is false.
bool probe(const Endpoint& endpoint);

// True when the host named by the endpoint runs: its process (`pid`) exists and its port answers
// the probe. A port alone could belong to whatever took it over after the host died.
bool alive(const Endpoint& endpoint);

// Starts `program mcp host` detached, in a session of its own, with standard input and output
// on /dev/null and standard error in `folder`/host.log, emptied first (created 0600). Creates
// `folder` (0700) when missing. Returns as soon as the program runs; the new host announces
// itself in server.json. `cortex`, when given, is the cortex the starting session will name:
// the host opens it (and starts its first sync) while the session waits for server.json.
// Errors: the folder's error, "creating host.log: <reason>", or the reason the program could not
// be started.
std::expected<void, std::string> spawn_host(const std::filesystem::path& program,
                                            const std::filesystem::path& folder,
                                            const std::optional<std::string>& cortex = std::nullopt);

}  // namespace qv::host
