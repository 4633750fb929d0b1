// The two MCP servers of the memory tools. `MemoryServer` (agents on) offers the twelve tools
// on one open cortex as one agent; `OffServer` (agents off) has no tools and tells the agent
// that memory is off. Both plug into the transport-independent protocol layer
// (mcp::Session) through `ToolServer` adapters, so stdio and the host's HTTP sessions share
// them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agents/presence.h"
#include "agents/tools/tool_result.h"
#include "core/access.h"
#include "mcp/server.h"

namespace qv {
class Cortex;
}

namespace qv::server {

inline constexpr std::string_view kServerName = "quillvane";
inline constexpr std::string_view kServerVersion = "0.9.1";
// The agents-on instructions (1138 bytes) and the agents-off instructions (239 bytes).
extern const std::string_view kInstructions;
extern const std::string_view kInstructionsOff;

// What the tools run on; its fields never change after it is built. Shared by reference
// between the concurrent calls of a session and only read.
struct MemoryServer {
  // Always an agent: the usage log's name and the source of written notes.
  Actor actor;
  std::shared_ptr<Cortex> cortex;  // never null when a handler runs
  // The session's presence record, stamped at every call that reaches a handler; none when the
  // serving process keeps no presence file for this session (the host's sessions).
  std::shared_ptr<presence::PresenceGuard> presence;
};

struct OffServer {};

// The server information of `initialize` and `server/discover` (also what the stdio proxy
// presents). Cheap, without side effects.
mcp::ServerIdentity server_info();
mcp::ServerIdentity server_info_off();

// A tool's published definition: {"name","description","inputSchema"}.
struct ToolDefinition {
  std::string_view name;
  std::string_view description;
  std::shared_ptr<const json::Value> input_schema;

  json::Value to_json() const;
};

// `tools/list` of MemoryServer: the twelve definitions sorted by name in byte order.
json::Value list_tools();
// The definition of the tool with exactly this name.
std::optional<ToolDefinition> get_tool(std::string_view name);
// The most bytes a tool call's arguments may take as compact JSON, on every road a call takes
// (in-process, through the shared host, from the host's own clients).
inline constexpr std::size_t kArgumentsLimit = 4 * 1024 * 1024;
// The error result of a call whose arguments exceed kArgumentsLimit, naming their size and the
// limit; none for arguments within it.
std::optional<ToolResult> arguments_too_large(const json::Value& arguments);

// `tools/call` of MemoryServer: "tool not found" (-32602) for a name no tool has; arguments over
// the limit give arguments_too_large's error result; a parameter error becomes an error result
// "failed to deserialize parameters: ..."; while the cortex's first sync runs, the call waits for
// it up to 5 s and is then answered with an error result saying how far it has come ("the cortex
// is being indexed: N of M notes; ..."); otherwise the handler's outcome unchanged.
// `arguments` is the call's object ({} when absent).
ToolOutcome call_tool(const MemoryServer& server, std::string_view name, const json::Value& arguments);

// Protocol-layer adapters.
std::shared_ptr<const mcp::ToolServer> tool_server(std::shared_ptr<const MemoryServer> server);
std::shared_ptr<const mcp::ToolServer> tool_server(OffServer);

}  // namespace qv::server
