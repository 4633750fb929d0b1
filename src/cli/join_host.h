// Joining or starting the shared host for one `mcp serve` session, and opening the session's
// in-process engine when no host can be had. Every road that fails prints one notice ending
// "; serving here" on standard error; the caller then serves in-process. The token of
// server.json is only ever sent to a host on 127.0.0.1 whose process still runs.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/engine.h"
#include "cli/error_output.h"
#include "mcp/client_session.h"

namespace qv::embed {
class Embedder;
}

namespace qv::proxy {

// A joined host: an MCP session to its /mcp, shared by the requests in flight.
using HostSession = std::shared_ptr<const mcp::ClientSession>;

// The handshake limit with a host that was running already, and with one this process has
// just started or replaced.
inline constexpr std::chrono::milliseconds kJoinLimit{3'000};
inline constexpr std::chrono::milliseconds kStartedLimit{30'000};

// Opens a session to the host that server.json in `data_dir` names, within `limit`, with the
// headers authorization ("Bearer " and the token), x-quillvane-cortex (`cortex` percent-encoded)
// and x-quillvane-client (`agent`). None, silently, without a data folder or a valid server.json
// naming a loopback address; none with a notice when the handshake fails ("the host didn't
// answer (<failure>); serving here"; also when the host's process is gone) or runs out of time
// ("the host timed out; serving here").
HostSession connect_host(std::chrono::milliseconds limit, const std::string& cortex, const std::string& agent,
                         const std::optional<std::filesystem::path>& data_dir);

// Replaces an older host, joins a running one, or starts one (`program mcp host`, detached)
// and joins it; none when the session is to be served in-process, after the notice of the road
// that failed. Blocks for at most about 5 s of waiting for a started host plus one handshake.
HostSession start_or_join_host(const std::string& cortex, const std::string& agent,
                               const std::optional<std::filesystem::path>& data_dir,
                               const std::optional<std::filesystem::path>& program);

// Opens the session's in-process engine on a worker thread and waits for it. Errors: those of
// daemon::open_local ("opening cortex <path>" with its causes), or the worker's failure.
std::expected<daemon::LocalEngine, cli::Failure> open_local_engine(
    const std::filesystem::path& cortex, const std::string& agent, std::shared_ptr<embed::Embedder> embedder,
    std::shared_ptr<presence::PresenceGuard> presence);

}  // namespace qv::proxy
