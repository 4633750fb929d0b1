/*
 * Answers the MCP side of the memory tools: who the server is, which tools it has and what a call
 * gives. Two private adapters implement mcp::ToolServer, one passing requests on to the free
 * functions, the other refusing calls when agents are off. Listing, lookup and calling all take
 * their tools from tool_router. A call finds its tool, has the size of its arguments checked and
 * only then reaches the handler. Oversized arguments and unreadable parameters come back as error
 * results, an unknown tool as a protocol error.
 */
#include "agents/tools/memory_server.h"

#include <algorithm>

#include <fmt/format.h>

#include "agents/tools/tool_table.h"
#include "mcp/json_writer.h"

namespace qv::server {

const std::string_view kInstructions =
    "Quillvane is the user's long-term memory, shared between the user and agents. You manage "
    "three folders for the user: memory/ (things worth remembering), decisions/ (ADRs) and facts/ "
    "(stable facts, one per note). The user sees them read-only in the app and relies on you to "
    "keep them right. Call wake_up at the start of a session for current facts, decisions, recent "
    "memories and facts due for a recheck, unless a Quillvane briefing was already given at "
    "session start. Use search_memory before answering questions about the user, their projects "
    "or past decisions. Save anything worth remembering with write_memory, keeping the original "
    "wording. Record key decisions with record_decision and stable facts with add_fact, always "
    "with a source. Facts and decisions are never edited: when one changes, supersede it "
    "(record_decision or add_fact with supersedes); when one no longer applies and nothing "
    "replaces it, retire the fact (retire_fact) or deprecate the decision (deprecate_decision). "
    "When a fact is due or in doubt, check it and call revalidate_fact. The user's other folders "
    "are their own notes: read them freely but never change them.";

const std::string_view kInstructionsOff =
    "Quillvane, the user's long-term memory, is turned off for agents, so there are no memory "
    "tools in this session. If the user asks about memory, tell them to turn agents on in "
    "Quillvane or with `quillvane agents on`, and start a new session.";

namespace {

// call_tool recognises a failed parameter read by this start of its message, so it must stay equal
// to the text those errors begin with.
constexpr std::string_view kParamsErrorPrefix = "failed to deserialize parameters:";

class MemoryToolServer : public mcp::ToolServer {
 public:
  // The pointer must not be null, as call_tool dereferences it; holding it keeps the MemoryServer
  // alive as long as the adapter.
  explicit MemoryToolServer(std::shared_ptr<const MemoryServer> server) : server_(std::move(server)) {}
  mcp::ServerIdentity identity() const override { return server_info(); }
  // The `server::` is needed: a bare list_tools() would find this method and call itself without
  // end.
  json::Value list_tools() const override { return server::list_tools(); }
  std::expected<json::Value, mcp::RpcError> call_tool(const std::string& name,
                                                      const json::Value& arguments) const override {
    auto outcome = server::call_tool(*server_, name, arguments);
    // Only protocol errors leave as RpcError; an error result counts as a successful outcome and
    // goes out as JSON below.
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    return outcome->to_json();
  }

 private:
  std::shared_ptr<const MemoryServer> server_;
};

class OffToolServer : public mcp::ToolServer {
 public:
  mcp::ServerIdentity identity() const override { return server_info_off(); }
  json::Value list_tools() const override { return json::Value::array(); }
  std::expected<json::Value, mcp::RpcError> call_tool(const std::string&,
                                                      const json::Value&) const override {
    // A client may call a tool although the list is empty; it gets method not found whatever the
    // name.
    return std::unexpected(mcp::RpcError{mcp::rpc_code::kMethodNotFound, "tools/call", {}});
  }
};

}  // namespace

mcp::ServerIdentity server_info() {
  return {std::string(kServerName), std::string(kServerVersion), std::string(kInstructions)};
}

mcp::ServerIdentity server_info_off() {
  return {std::string(kServerName), std::string(kServerVersion), std::string(kInstructionsOff)};
}

json::Value ToolDefinition::to_json() const {
  json::Value t = json::Value::object();
  t["name"] = std::string(name);
  t["description"] = std::string(description);
  // Copies the shared schema into the definition, so the pointer must not be null.
  t["inputSchema"] = *input_schema;
  return t;
}

json::Value list_tools() {
  auto table = tool_router();
  // Names compare byte by byte, so the listing doesn't depend on the table's order: add_fact comes
  // before write_memory.
  std::stable_sort(table.begin(), table.end(), [](const ToolEntry& a, const ToolEntry& b) {
    return a.definition.name < b.definition.name;
  });
  json::Value tools = json::Value::array();
  for (const auto& e : table) tools.push_back(e.definition.to_json());
  return tools;
}

std::optional<ToolDefinition> get_tool(std::string_view name) {
  for (auto& e : tool_router())
    if (e.definition.name == name) return e.definition;
  return std::nullopt;
}

std::optional<ToolResult> arguments_too_large(const json::Value& arguments) {
  // Measures the arguments written out again in compact form, so the client's own spacing doesn't
  // count. Exactly 4194304 bytes pass; 4194305 are refused.
  const std::size_t size = json::write_compact(arguments).size();
  if (size <= kArgumentsLimit) return std::nullopt;
  return error_result(fmt::format("tool arguments too large: {} bytes; a tool call may carry at most {} bytes (4 MiB)",
                                  size, kArgumentsLimit));
}

ToolOutcome call_tool(const MemoryServer& server, std::string_view name, const json::Value& arguments) {
  auto table = tool_router();
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const ToolEntry& e) { return e.definition.name == name; });
  if (it == table.end())
    return std::unexpected(mcp::RpcError{mcp::rpc_code::kInvalidParams, "tool not found", {}});
  // Comes after the lookup, so an unknown name is reported first, and before routing, so the
  // handler never gets oversized arguments.
  if (auto refused = arguments_too_large(arguments)) return std::move(*refused);
  auto outcome = it->route(server, arguments);
  // A parameter error reaches the agent as an error result carrying the whole message.
  if (!outcome && outcome.error().code == mcp::rpc_code::kInvalidParams &&
      outcome.error().message.starts_with(kParamsErrorPrefix))
    return error_result(std::move(outcome.error().message));
  // Invalid-params errors with another message stay protocol errors.
  return outcome;
}

std::shared_ptr<const mcp::ToolServer> tool_server(std::shared_ptr<const MemoryServer> server) {
  return std::make_shared<MemoryToolServer>(std::move(server));
}

// OffServer carries no data; its type alone picks this overload.
std::shared_ptr<const mcp::ToolServer> tool_server(OffServer) {
  return std::make_shared<OffToolServer>();
}

}  // namespace qv::server
