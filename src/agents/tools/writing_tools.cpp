// The seven tools that change the cortex. Each hands its record to exactly one core note
// operation and answers the summary of the note written or changed.
#include "agents/tools/memory_server.h"
#include "agents/tools/tool_handlers.h"
#include "core/ops/ops_decision.h"
#include "core/ops/ops_fact.h"
#include "core/ops/ops_memory.h"

namespace qv::server {

// Turning the summary into JSON first lets the writing tools share the readers' tail; an error
// passes through as_json and is logged as a failed call.
ToolOutcome finish_write_tool(const MemoryServer& s, std::string_view tool, const Result<NoteSummary>& written) {
  return finish_tool(s, tool, as_json(written));
}

ToolOutcome write_memory(const MemoryServer& s, WriteMemoryParams p) {
  // The initializers are positional and must follow NewMemory's field order; title, kind and
  // project share one type in the record, so a swap could compile unnoticed. Absent tags or links
  // become empty lists, while the other optional values are passed on as absent.
  NewMemory memory{std::move(p.content),
                   std::move(p.title),
                   std::move(p.kind),
                   std::move(p.tags).value_or(std::vector<std::string>{}),
                   std::move(p.links).value_or(std::vector<std::string>{}),
                   p.importance,
                   std::move(p.project)};
  // The qv:: prefix picks the core operation from the outer namespace, not this handler of the
  // same name.
  return finish_write_tool(s, "write_memory", qv::write_memory(*s.cortex, s.actor, memory));
}

ToolOutcome append_to_note(const MemoryServer& s, AppendParams p) {
  return finish_write_tool(s, "append_to_note", qv::append_to_note(*s.cortex, s.actor, p.id, p.content));
}
ToolOutcome record_decision(const MemoryServer& s, RecordDecisionParams p) {
  // Positional again: four plain strings, then two optional ones, so the compiler can't tell a
  // swapped context and decision apart.
  NewDecision decision{std::move(p.title),        std::move(p.context),      std::move(p.decision),
                       std::move(p.consequences), std::move(p.alternatives), std::move(p.supersedes)};
  return finish_write_tool(s, "record_decision", qv::record_decision(*s.cortex, s.actor, decision));
}

ToolOutcome add_fact(const MemoryServer& s, AddFactParams p) {
  NewFact fact{std::move(p.claim), std::move(p.source_ref), std::move(p.title), std::move(p.supersedes),
               std::move(p.topic)};
  return finish_write_tool(s, "add_fact", qv::add_fact(*s.cortex, s.actor, fact));
}

ToolOutcome revalidate_fact(const MemoryServer& s, RevalidateParams p) {
  // The order here differs from the record's: still_true goes last, after the three texts. The id
  // is left unmoved because the next line still needs it.
  FactCheck check{std::move(p.evidence), std::move(p.correction), std::move(p.correction_source), p.still_true};
  return finish_write_tool(s, "revalidate_fact", qv::revalidate_fact(*s.cortex, s.actor, p.id, check));
}

ToolOutcome retire_fact(const MemoryServer& s, RetireParams p) {
  return finish_write_tool(s, "retire_fact", qv::retire_fact(*s.cortex, s.actor, p.id, p.reason));
}

ToolOutcome deprecate_decision(const MemoryServer& s, DeprecateParams p) {
  return finish_write_tool(s, "deprecate_decision", qv::deprecate_decision(*s.cortex, s.actor, p.id, p.reason));
}

}  // namespace qv::server
