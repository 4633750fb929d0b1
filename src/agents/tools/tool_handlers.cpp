#include "agents/tools/tool_handlers.h"

#include "agents/tools/memory_server.h"
#include "core/cortex.h"

namespace qv::server {

ToolOutcome finish_tool(const MemoryServer& server, std::string_view tool, const Result<json::Value>& outcome) {
  if (server.presence) server.presence->note_call();
  server.cortex->log_call(server.actor, tool, outcome.has_value());
  if (!outcome) return error_result(outcome.error().message());
  return json_reply(*outcome);
}

}  // namespace qv::server
