// The one way every memory tool answers: an MCP CallToolResult with exactly one text item and
// "isError" always present; never "structuredContent". A JSON-RPC error remains only for the
// protocol's own faults.
#pragma once

#include <expected>
#include <string>

#include "mcp/jsonrpc.h"

namespace qv::server {

struct ToolResult {
  std::string text;
  bool is_error = false;

  // {"content":[{"type":"text","text":...}],"isError":...}
  json::Value to_json() const;
};

// What a tool call comes to: a result, or a JSON-RPC error.
using ToolOutcome = std::expected<ToolResult, mcp::RpcError>;

inline ToolResult success(std::string text) { return {std::move(text), false}; }
inline ToolResult error_result(std::string text) { return {std::move(text), true}; }

// A success whose text is the value as two-space pretty JSON without a final line break.
ToolResult json_reply(const json::Value& v);

}  // namespace qv::server
