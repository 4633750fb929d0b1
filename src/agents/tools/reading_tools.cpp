// The five tools that only read the cortex.
#include "agents/tools/memory_server.h"
#include "agents/tools/tool_handlers.h"
#include "agents/tools/tool_inputs.h"
#include "core/briefing.h"
#include "core/cortex.h"
#include "core/index/reads.h"
#include "core/query/search.h"

namespace qv::server {

ToolOutcome wake_up(const MemoryServer& s, WakeUpParams params) {
  return finish_tool(s, "wake_up", as_json(briefing(*s.cortex, briefing_limit(params.k))));
}

ToolOutcome search_memory(const MemoryServer& s, SearchParams params) {
  // The tool never expands the query, so the search's expansion terms are not part of the reply.
  auto found = ops::search(*s.cortex, search_query(std::move(params)));
  if (!found) return finish_tool(s, "search_memory", fail(found.error()));
  return finish_tool(s, "search_memory", json::Value(found->hits));
}

ToolOutcome get_note(const MemoryServer& s, GetNoteParams) { return finish_tool(s, "get_note", unavailable("get_note")); }

ToolOutcome list_recent(const MemoryServer& s, RecentParams params) {
  auto folder = recent_folder(params.folder);
  if (!folder) return finish_tool(s, "list_recent", fail(folder.error()));
  auto notes = [&] {
    auto index = s.cortex->lock_index();
    return index::recent(*index, *folder, recent_limit(params.k));
  }();
  return finish_tool(s, "list_recent", as_json(notes));
}

ToolOutcome related(const MemoryServer& s, RelatedParams) { return finish_tool(s, "related", unavailable("related")); }

}  // namespace qv::server
