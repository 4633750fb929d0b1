/*
 * Holds a call back while the first sync runs, and turns a finished operation's outcome into a
 * usage log entry and the reply the caller gets.
 */
#include "agents/tools/tool_handlers.h"

#include <fmt/format.h>

#include "agents/tools/memory_server.h"
#include "core/cortex.h"

namespace qv::server {

namespace {

constexpr auto kFirstSyncWait = std::chrono::seconds(5);

}  // namespace

std::optional<ToolResult> while_first_sync(const MemoryServer& server) {
  const auto running = server.cortex->first_sync().wait(kFirstSyncWait);
  if (!running) return std::nullopt;
  // With a total of 0 there is no count to report yet; the other message would read "0 of 0
  // notes".
  if (running->total == 0)
    return error_result("the cortex is being indexed: its notes are being listed; call again in a moment");
  return error_result(fmt::format("the cortex is being indexed: {} of {} notes; call again in a moment",
                                  running->done, running->total));
}

ToolOutcome finish_tool(const MemoryServer& server, std::string_view tool, const Result<json::Value>& outcome) {
  if (server.presence) server.presence->note_call();
  // Logged ahead of the error return, so failed operations are recorded too.
  server.cortex->log_call(server.actor, tool, outcome.has_value());
  if (!outcome) return error_result(outcome.error().message());
  return json_reply(*outcome);
}

}  // namespace qv::server
