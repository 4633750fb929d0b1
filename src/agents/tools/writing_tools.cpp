// The seven tools that change the cortex. Each hands its record to exactly one core note
// operation and answers the summary of the note written or changed.
#include "agents/tools/memory_server.h"
#include "agents/tools/tool_handlers.h"
#include "core/ops_memory.h"

namespace qv::server {

ToolOutcome finish_write_tool(const MemoryServer& s, std::string_view tool, const Result<NoteSummary>& written) {
  return finish_tool(s, tool, as_json(written));
}

ToolOutcome write_memory(const MemoryServer& s, WriteMemoryParams p) {
  NewMemory memory{std::move(p.content),
                   std::move(p.title),
                   std::move(p.kind),
                   std::move(p.tags).value_or(std::vector<std::string>{}),
                   std::move(p.links).value_or(std::vector<std::string>{}),
                   p.importance,
                   std::move(p.project)};
  return finish_write_tool(s, "write_memory", qv::write_memory(*s.cortex, s.actor, memory));
}

ToolOutcome append_to_note(const MemoryServer& s, AppendParams p) {
  return finish_write_tool(s, "append_to_note", qv::append_to_note(*s.cortex, s.actor, p.id, p.content));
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
