/*
 * Sorts a parsed JSON value into a request, a notification or a client's reply, and builds the
 * envelopes for results and errors. The checks run in a fixed order and the first to fail decides
 * the error text. A rejection is already a finished error response, so the caller can send it as
 * it is.
 */
#include "mcp/jsonrpc.h"

namespace qv::mcp {

namespace {

bool usable_id(const Value& id) { return id.is_string() || id.is_number_integer(); }

Value invalid_request(const Value& v, std::string why) {
  Value id = nullptr;
  // The order matters: `v` may be no object at all, and reading an absent key of a const value is
  // undefined.
  if (v.is_object() && v.contains("id") && usable_id(v["id"])) id = v["id"];
  return error_response(id, {rpc_code::kInvalidRequest, "Invalid Request: " + why, {}});
}

}  // namespace

std::expected<Message, Value> classify(const Value& v) {
  if (!v.is_object()) return std::unexpected(invalid_request(v, "not an object"));
  auto version = v.find("jsonrpc");
  if (version == v.end() || *version != "2.0")
    return std::unexpected(invalid_request(v, "jsonrpc must be \"2.0\""));
  auto id = v.find("id");
  auto method = v.find("method");
  if (method == v.end()) {
    // Looked at only when there is no method, so a message with both a method and a result still
    // counts as a request or notification.
    if (id != v.end() && (v.contains("result") || v.contains("error"))) return ClientReply{};
    return std::unexpected(invalid_request(v, "missing method"));
  }
  if (!method->is_string()) return std::unexpected(invalid_request(v, "method must be a string"));
  Value params = nullptr;
  if (auto p = v.find("params"); p != v.end()) params = *p;
  if (!params.is_null() && !params.is_object() && !params.is_array())
    return std::unexpected(invalid_request(v, "params must be an object or an array"));
  // Only an absent id makes a notification; an id that is present but null is rejected below.
  if (id == v.end()) return Notification{method->get<std::string>(), std::move(params)};
  if (!usable_id(*id)) return std::unexpected(invalid_request(v, "id must be a string or an integer"));
  return Request{*id, method->get<std::string>(), std::move(params)};
}

Value result_response(const Value& id, Value result) {
  Value r = Value::object();
  r["jsonrpc"] = "2.0";
  r["id"] = id;
  r["result"] = std::move(result);
  return r;
}

Value error_response(const Value& id, const RpcError& error) {
  Value e = Value::object();
  e["code"] = error.code;
  e["message"] = error.message;
  if (error.data) e["data"] = *error.data;
  Value r = Value::object();
  r["jsonrpc"] = "2.0";
  r["id"] = id;
  r["error"] = std::move(e);
  return r;
}

Value parse_error_response(const json::ReadError& error) {
  // The id is null because a line that could not be parsed yields none to echo.
  return error_response(nullptr, {rpc_code::kParseError, "Parse error: " + error.text(), {}});
}

}  // namespace qv::mcp
