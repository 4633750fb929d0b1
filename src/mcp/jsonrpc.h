// JSON-RPC 2.0 messages as the MCP server receives and answers them: classification of one
// parsed message, and the response envelopes. Transport-independent.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "mcp/json_reader.h"

namespace qv::mcp {

using json::Value;

namespace rpc_code {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
}  // namespace rpc_code

struct RpcError {
  int code = rpc_code::kInternalError;
  std::string message;
  std::optional<Value> data;  // written only when present
};

// A request: it carries an id (string or integer) and expects one response.
struct Request {
  Value id;
  std::string method;
  Value params;  // null when the message has none
};

// A notification: no id, no response.
struct Notification {
  std::string method;
  Value params;
};

// A response sent by the client (this server sends no requests, so it is only dropped).
struct ClientReply {};

using Message = std::variant<Request, Notification, ClientReply>;

// Classifies one parsed message. A value that is no JSON-RPC 2.0 message yields the error
// response to send instead (-32600, with the message's id when it has a usable one).
std::expected<Message, Value> classify(const Value& v);

Value result_response(const Value& id, Value result);
Value error_response(const Value& id, const RpcError& error);

// The response to a line that is not JSON: -32700 with the reader's text and a null id.
Value parse_error_response(const json::ReadError& error);

}  // namespace qv::mcp
