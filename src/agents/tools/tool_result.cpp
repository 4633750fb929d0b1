/*
 * Wraps a tool's text in the MCP result shape and renders JSON values as that text.
 */
#include "agents/tools/tool_result.h"

#include "mcp/json_writer.h"

namespace qv::server {

json::Value ToolResult::to_json() const {
  json::Value item = json::Value::object();
  item["type"] = "text";
  item["text"] = text;
  json::Value r = json::Value::object();
  // MCP's content is a list, so even the single item goes into an array.
  r["content"] = json::Value::array({std::move(item)});
  r["isError"] = is_error;
  return r;
}

ToolResult json_reply(const json::Value& v) { return success(json::write_pretty(v)); }

}  // namespace qv::server
