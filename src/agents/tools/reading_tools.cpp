// The five tools that only read the cortex.
#include "agents/tools/memory_server.h"
#include "agents/tools/tool_handlers.h"
#include "agents/tools/tool_inputs.h"

namespace qv::server {

ToolOutcome wake_up(const MemoryServer& s, WakeUpParams) { return finish_tool(s, "wake_up", unavailable("wake_up")); }

ToolOutcome search_memory(const MemoryServer& s, SearchParams) {
  return finish_tool(s, "search_memory", unavailable("search_memory"));
}

ToolOutcome get_note(const MemoryServer& s, GetNoteParams) { return finish_tool(s, "get_note", unavailable("get_note")); }

ToolOutcome list_recent(const MemoryServer& s, RecentParams params) {
  auto folder = recent_folder(params.folder);
  if (!folder) return finish_tool(s, "list_recent", fail(folder.error()));
  return finish_tool(s, "list_recent", unavailable("list_recent"));
}

ToolOutcome related(const MemoryServer& s, RelatedParams) { return finish_tool(s, "related", unavailable("related")); }

}  // namespace qv::server
