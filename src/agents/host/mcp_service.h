// MCP over the streamable-HTTP transport for one cortex and one agent name: stateful sessions
// keyed by the Mcp-Session-Id header, each answering through the memory tools as that agent.
// A POST carries one JSON-RPC message (a request is answered as an event stream; notifications
// and client replies get 202), a GET opens the session's stream of server messages, a DELETE
// ends the session. Bodies may take at most kMcpBodyLimit bytes (the router has checked the Host
// name); a session idle for 300 seconds is closed, and every session ends when the service's
// stop signal triggers.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "agents/host/engine.h"

namespace qv {
class Cortex;
}

namespace qv::host {

// Twice the tool-argument limit (server::kArgumentsLimit), so that a call carrying a little too
// much gets the tool's own refusal naming that limit rather than an HTTP status.
inline constexpr std::size_t kMcpBodyLimit = 8 * 1024 * 1024;
inline constexpr std::chrono::seconds kMcpSessionIdle{300};
inline constexpr std::chrono::seconds kMcpKeepalive{15};

// Timings a test may shorten; the defaults are the transport's.
struct McpTimings {
  std::chrono::milliseconds idle = kMcpSessionIdle;
  std::chrono::milliseconds keepalive = kMcpKeepalive;
};

// The MCP service of `cortex` whose sessions act as the agent `agent`. Tool calls run on the
// service's own worker threads, never on a connection's strand.
std::shared_ptr<McpService> make_mcp_service(std::shared_ptr<Cortex> cortex, std::string agent,
                                             ShutdownSignal stop, McpTimings timings = {});

}  // namespace qv::host
