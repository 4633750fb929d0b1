// The handlers of the twelve memory tools. Each runs one core operation as the server's agent,
// stamps the session's presence, logs the call in the usage log (ok exactly when the operation
// succeeded), and answers the result's JSON text or the error's sentence. Handlers run on their
// caller's thread and keep nothing between calls.
#pragma once

#include <optional>
#include <string_view>

#include "agents/tools/params.h"
#include "agents/tools/tool_result.h"
#include "base/error.h"
#include "core/index/records.h"

namespace qv::server {

struct MemoryServer;

// What a call is answered while the cortex's first sync runs (an engine runs it in the
// background, holding the index): it waits for the sync up to 5 s, then gets an error result
// saying how far the sync has come. None once no first sync runs.
std::optional<ToolResult> while_first_sync(const MemoryServer& server);

// The common tail of every handler, once its core operation has run: stamps the session's
// presence (when it keeps one), logs the call under `tool` with ok exactly when the operation
// succeeded, and answers the value as pretty JSON or the error's sentence as an error result.
ToolOutcome finish_tool(const MemoryServer& server, std::string_view tool, const Result<json::Value>& outcome);

// The operation's record (anything with a JSON form) as a JSON value, or its error.
template <typename T>
Result<json::Value> as_json(const Result<T>& r) {
  if (!r) return fail(r.error());
  return json::Value(*r);
}

// The tail of the seven writing tools: the summary of the note written or changed.
ToolOutcome finish_write_tool(const MemoryServer& server, std::string_view tool, const Result<NoteSummary>& written);

// Reading tools.
ToolOutcome wake_up(const MemoryServer& server, WakeUpParams params);
ToolOutcome search_memory(const MemoryServer& server, SearchParams params);
ToolOutcome get_note(const MemoryServer& server, GetNoteParams params);
ToolOutcome list_recent(const MemoryServer& server, RecentParams params);
ToolOutcome related(const MemoryServer& server, RelatedParams params);

// Writing tools.
ToolOutcome write_memory(const MemoryServer& server, WriteMemoryParams params);
ToolOutcome append_to_note(const MemoryServer& server, AppendParams params);
ToolOutcome record_decision(const MemoryServer& server, RecordDecisionParams params);
ToolOutcome add_fact(const MemoryServer& server, AddFactParams params);
ToolOutcome revalidate_fact(const MemoryServer& server, RevalidateParams params);
ToolOutcome retire_fact(const MemoryServer& server, RetireParams params);
ToolOutcome deprecate_decision(const MemoryServer& server, DeprecateParams params);

}  // namespace qv::server
