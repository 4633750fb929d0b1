/*
 * Builds the tool table by pairing a parameter record with a handler at compile time. For each
 * pair, entry makes a definition, whose schema comes from the record, and a route that works in a
 * fixed order: read the arguments, wait for the first sync, run the handler. A call can therefore
 * end as a JSON-RPC error for its arguments, as an error result while indexing goes on, or with
 * the handler's own outcome. The generated schemas are the state kept between builds of the table.
 */
#include "agents/tools/tool_table.h"

#include <utility>

#include "agents/tools/tool_handlers.h"

namespace qv::server {

namespace {

constexpr std::string_view kSchemaDraft = "https://json-schema.org/draft/2020-12/schema";

// The published schema of one record type, generated at its first request and shared after.
template <typename Params>
std::shared_ptr<const json::Value> schema_of(std::string_view title) {
  // Each record type gets its own static, initialized once even when threads race to it. Only the
  // first call's title is used: two tools sharing a record would both publish the title of
  // whichever entry was built first.
  static const auto schema =
      std::make_shared<const json::Value>(published_schema(Params::schema(), title));
  return schema;
}

template <typename Params, ToolOutcome (*Handler)(const MemoryServer&, Params)>
ToolEntry entry(std::string_view name, std::string_view title, std::string_view description) {
  // Handler is a template argument, so the lambda captures nothing and the route stays usable
  // after entry returns.
  ToolRoute route = [](const MemoryServer& server, const json::Value& arguments) -> ToolOutcome {
    // Arguments are read before the sync wait, so a malformed call fails at once instead of after
    // up to 5 seconds.
    auto params = Params::from_arguments(arguments);
    if (!params)
      return std::unexpected(mcp::RpcError{mcp::rpc_code::kInvalidParams,
                                           "failed to deserialize parameters: " + params.error(), {}});
    // This is a tool result with isError set, not a JSON-RPC error. The handler is skipped, so
    // finish_tool neither logs the call nor stamps presence for it.
    if (auto waiting = while_first_sync(server)) return std::move(*waiting);
    return Handler(server, std::move(*params));
  };
  return {{name, description, schema_of<Params>(title)}, std::move(route)};
}

}  // namespace

// This list is kept by hand apart from the table: a new reading tool answers false, and so counts
// as not repeatable, until its name is added here. The comparison is exact, and an unknown name is
// false as well.
bool reads_only(std::string_view tool) {
  for (std::string_view name : {"wake_up", "search_memory", "get_note", "list_recent", "related"})
    if (tool == name) return true;
  return false;
}

json::Value published_schema(json::Value schema, std::string_view title) {
  // A title already in the record's schema wins over the argument, while $schema is overwritten in
  // any case.
  if (!schema.contains("title")) schema["title"] = std::string(title);
  schema["$schema"] = std::string(kSchemaDraft);
  return schema;
}

std::vector<ToolEntry> tool_router() {
  std::vector<ToolEntry> t;
  // Room for the twelve pushes below without reallocating; update it along with the table.
  t.reserve(12);
  t.push_back(entry<WakeUpParams, wake_up>(
      "wake_up", "WakeUpParams",
      "Briefing for the start of a session: current facts, accepted decisions, the most recent "
      "memories and facts due for a recheck. Call this first."));
  t.push_back(entry<SearchParams, search_memory>(
      "search_memory", "SearchParams",
      "Search the whole cortex: memory/, decisions/, facts/ and the user's own notes. Returns the "
      "best matching notes with the matching passage, heading path and status. Current facts and "
      "accepted decisions rank higher; retired facts and superseded decisions are hidden unless "
      "include_history is true, except right after a strong hit on the note that replaced them "
      "(status shows which). The query can narrow by tag, type, status and path, e.g. \"sqlite "
      "#storage type:decision -#draft\"; see its description."));
  t.push_back(entry<GetNoteParams, get_note>(
      "get_note", "GetNoteParams",
      "Read a full note (Markdown with frontmatter) plus the notes it links to and the notes "
      "linking to it."));
  t.push_back(entry<WriteMemoryParams, write_memory>(
      "write_memory", "WriteMemoryParams",
      "Save a new memory to memory/. Use for things learned, events, preferences and how-tos "
      "worth remembering across sessions."));
  t.push_back(entry<AppendParams, append_to_note>(
      "append_to_note", "AppendParams",
      "Append a timestamped entry to an existing note in memory/ (for example a running project "
      "log)."));
  t.push_back(entry<RecordDecisionParams, record_decision>(
      "record_decision", "RecordDecisionParams",
      "Record a key decision as a numbered ADR in decisions/. To change a past decision, record "
      "the new one with supersedes set to the old one's id."));
  t.push_back(entry<AddFactParams, add_fact>(
      "add_fact", "AddFactParams",
      "Add a stable fact to facts/ (one claim per note, with its source). To correct a fact, add "
      "the new one with supersedes set to the old fact's id; the old one is retired and kept for "
      "history."));
  t.push_back(entry<RevalidateParams, revalidate_fact>(
      "revalidate_fact", "RevalidateParams",
      "Record the result of checking a fact against its source. still_true=true renews it for "
      "another review period; false with a correction supersedes it; false without one retires "
      "it."));
  t.push_back(entry<RetireParams, retire_fact>(
      "retire_fact", "RetireParams",
      "Retire a fact that no longer holds and has no replacement. The note is kept for history."));
  t.push_back(entry<DeprecateParams, deprecate_decision>(
      "deprecate_decision", "DeprecateParams",
      "Deprecate a decision that no longer applies and has no replacement (to replace one, record "
      "the new decision with supersedes). The note is kept, with the reason."));
  t.push_back(entry<RecentParams, list_recent>(
      "list_recent", "RecentParams",
      "List the most recently updated notes, optionally in one folder (memory, decisions, facts "
      "or user)."));
  t.push_back(entry<RelatedParams, related>(
      "related", "RelatedParams", "Notes connected to a note by links, in both directions."));
  return t;
}

}  // namespace qv::server
