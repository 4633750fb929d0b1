#include "agents/tools/tool_handlers.h"

#include <fmt/format.h>

#include "agents/tools/memory_server.h"
#include "core/error.h"

namespace qv::server {

namespace {

// The common tail of every handler: stamp the presence, then answer the value's JSON text or
// the error's sentence.
ToolOutcome finish(const MemoryServer& server, const Result<json::Value>& outcome) {
  if (server.presence) server.presence->note_call();
  if (!outcome) return error_result(outcome.error().message());
  return json_reply(*outcome);
}

// The core operation behind this tool is not part of this build yet: say so plainly.
Result<json::Value> unavailable(std::string_view tool) {
  return fail(CoreError::remote(fmt::format("{} is not available in this build yet", tool)));
}

}  // namespace

ToolOutcome wake_up(const MemoryServer& s, WakeUpParams) { return finish(s, unavailable("wake_up")); }
ToolOutcome search_memory(const MemoryServer& s, SearchParams) { return finish(s, unavailable("search_memory")); }
ToolOutcome get_note(const MemoryServer& s, GetNoteParams) { return finish(s, unavailable("get_note")); }
ToolOutcome list_recent(const MemoryServer& s, RecentParams) { return finish(s, unavailable("list_recent")); }
ToolOutcome related(const MemoryServer& s, RelatedParams) { return finish(s, unavailable("related")); }
ToolOutcome write_memory(const MemoryServer& s, WriteMemoryParams) { return finish(s, unavailable("write_memory")); }
ToolOutcome append_to_note(const MemoryServer& s, AppendParams) { return finish(s, unavailable("append_to_note")); }
ToolOutcome record_decision(const MemoryServer& s, RecordDecisionParams) { return finish(s, unavailable("record_decision")); }
ToolOutcome add_fact(const MemoryServer& s, AddFactParams) { return finish(s, unavailable("add_fact")); }
ToolOutcome revalidate_fact(const MemoryServer& s, RevalidateParams) { return finish(s, unavailable("revalidate_fact")); }
ToolOutcome retire_fact(const MemoryServer& s, RetireParams) { return finish(s, unavailable("retire_fact")); }
ToolOutcome deprecate_decision(const MemoryServer& s, DeprecateParams) { return finish(s, unavailable("deprecate_decision")); }

}  // namespace qv::server
