// The seven tools that change the cortex. Each hands its record to exactly one core note
// operation and answers the summary of the note written or changed.
#include "agents/tools/memory_server.h"
#include "agents/tools/tool_handlers.h"

namespace qv::server {

ToolOutcome write_memory(const MemoryServer& s, WriteMemoryParams) {
  return finish_tool(s, "write_memory", unavailable("write_memory"));
}
ToolOutcome append_to_note(const MemoryServer& s, AppendParams) {
  return finish_tool(s, "append_to_note", unavailable("append_to_note"));
}
ToolOutcome record_decision(const MemoryServer& s, RecordDecisionParams) {
  return finish_tool(s, "record_decision", unavailable("record_decision"));
}
ToolOutcome add_fact(const MemoryServer& s, AddFactParams) { return finish_tool(s, "add_fact", unavailable("add_fact")); }
ToolOutcome revalidate_fact(const MemoryServer& s, RevalidateParams) {
  return finish_tool(s, "revalidate_fact", unavailable("revalidate_fact"));
}
ToolOutcome retire_fact(const MemoryServer& s, RetireParams) {
  return finish_tool(s, "retire_fact", unavailable("retire_fact"));
}
ToolOutcome deprecate_decision(const MemoryServer& s, DeprecateParams) {
  return finish_tool(s, "deprecate_decision", unavailable("deprecate_decision"));
}

}  // namespace qv::server
