// The five tools that only read the cortex.
#include "agents/tools/memory_server.h"
#include "agents/tools/tool_handlers.h"
#include "agents/tools/tool_inputs.h"
#include "core/cortex.h"
#include "core/ops/briefing.h"
#include "core/ops/reading.h"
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

ToolOutcome get_note(const MemoryServer& s, GetNoteParams params) {
  return finish_tool(s, "get_note", as_json(read_note(*s.cortex, s.actor, params.id)));
}

ToolOutcome list_recent(const MemoryServer& s, RecentParams params) {
  auto folder = recent_folder(params.folder);
  if (!folder) return finish_tool(s, "list_recent", fail(folder.error()));
  return finish_tool(s, "list_recent", as_json(recent(*s.cortex, *folder, recent_limit(params.k))));
}

ToolOutcome related(const MemoryServer& s, RelatedParams params) {
  auto view = read_note(*s.cortex, s.actor, params.id);
  if (!view) return finish_tool(s, "related", fail(view.error()));
  // Both directions as the note view has them: a note linked both ways stays in both lists.
  json::Value links = json::Value::object();
  links["note"] = view->summary;
  links["links_to"] = view->outgoing;
  links["linked_from"] = view->backlinks;
  return finish_tool(s, "related", std::move(links));
}

}  // namespace qv::server
