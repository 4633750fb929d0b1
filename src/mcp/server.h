// The MCP protocol layer of a server session: version negotiation, the `_meta` checks of the
// newest revision, the standard answers to housekeeping requests, and the hand-off of
// `tools/list` and `tools/call` to a `ToolServer`. It takes parsed messages and returns the
// responses, so the stdio transport and the host's streamable-HTTP sessions share it.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/jsonrpc.h"

namespace qv::mcp {

// Known protocol revisions, oldest first; they compare as byte strings (date order).
inline constexpr std::array<std::string_view, 5> kProtocolVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
// The newest revision, which is not available over `initialize`.
inline constexpr std::string_view kStatelessVersion = "2026-07-28";
// What `initialize` answers when the client asks for a revision it cannot have.
inline constexpr std::string_view kLatestInitializeVersion = "2025-11-25";

// Reserved `_meta` keys of requests at the newest revision.
inline constexpr std::string_view kMetaProtocolVersion = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kMetaClientCapabilities =
    "io.modelcontextprotocol/clientCapabilities";
// The reserved `_meta` key of a discover result that names the server.
inline constexpr std::string_view kMetaServerInfo = "io.modelcontextprotocol/serverInfo";

// The revision `initialize` answers for a requested one.
std::string_view negotiate_version(std::string_view requested);

// Who the server is; capabilities are always {"tools":{}}.
struct ServerIdentity {
  std::string name;
  std::string version;
  std::string instructions;
};

// What a concrete server supplies. Implementations are shared between concurrent requests and
// must be safe to call from several threads at once.
class ToolServer {
 public:
  virtual ~ToolServer() = default;
  // Cheap and free of side effects: asked for by several requests.
  virtual ServerIdentity identity() const = 0;
  // The `tools` array of `tools/list`.
  virtual Value list_tools() const = 0;
  // `tools/call`: the CallToolResult value, or a JSON-RPC error. `arguments` is an object.
  virtual std::expected<Value, RpcError> call_tool(const std::string& name,
                                                   const Value& arguments) const = 0;

  // The whole requests as the client sent their params, for a server that passes them on
  // unchanged (the stdio proxy of the shared host). By default `tools/list` answers
  // {"tools": list_tools()} whatever its paging params, and `tools/call` runs call_tool with the
  // checked `name` and `arguments` ({} when absent).
  virtual std::expected<Value, RpcError> list_tools_request(const Value& params) const;
  virtual std::expected<Value, RpcError> call_tool_request(const std::string& name, const Value& arguments,
                                                           const Value& params) const;
};

// What the client told about itself in `initialize`.
struct PeerInfo {
  std::string protocol_version;  // as requested
  Value capabilities;
  std::string client_name;
  std::string client_version;
};

// One MCP session. `handle` may run for several requests at once; responses may therefore be
// produced out of order.
class Session {
 public:
  explicit Session(std::shared_ptr<const ToolServer> server) : server_(std::move(server)) {}

  // Handles one message and yields the response to send, if any.
  std::optional<Value> handle(const Message& message);
  // Classifies a parsed value first; a malformed message yields its error response.
  std::optional<Value> handle_value(const Value& message);

  // The client's `initialize` information, once given.
  std::optional<PeerInfo> peer() const;

 private:
  std::expected<Value, RpcError> answer(const Request& request);
  std::expected<Value, RpcError> initialize(const Value& params);
  Value server_info(std::string_view protocol_version) const;

  std::shared_ptr<const ToolServer> server_;
  mutable std::mutex mutex_;
  std::optional<PeerInfo> peer_;
};

}  // namespace qv::mcp
