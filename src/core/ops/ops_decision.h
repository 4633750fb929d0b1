// Decisions: numbered records of key choices in decisions/. A decision is never edited into
// another one: a new decision supersedes it, or it is deprecated with a reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/access.h"
#include "core/index/records.h"

namespace qv {
class Cortex;

struct NewDecision {
  std::string title;
  std::string context;
  std::string decision;
  std::string consequences;
  std::optional<std::string> alternatives;
  std::optional<std::string> supersedes;  // id or cortex-relative path of the decision replaced
};

// Writes decisions/NNNN stem.md ("accepted"), marks a superseded decision, indexes the new one.
// Errors: AccessDenied for the person; Invalid "a decision needs a title and the decision
// itself", or "<path> is not in decisions/"; NotFound for an unknown `supersedes`; Io, Sqlite.
Result<NoteSummary> record_decision(Cortex& cortex, const Actor& actor, const NewDecision& decision);

// Marks a decision "deprecated" with the reason in a closing section.
// Errors: AccessDenied; NotFound; Invalid "<path> is not in decisions/", "<path> is already
// <status>", "say why it no longer applies in reason".
Result<NoteSummary> deprecate_decision(Cortex& cortex, const Actor& actor, std::string_view reference,
                                       std::string_view reason);

// Marks the note at `old_path` replaced: `status` (e.g. "superseded", "retired"),
// `superseded_by` the new id and `valid_to` today; its body and `updated` stay. Re-indexes it.
Status supersede(Cortex& cortex, std::string_view old_path, std::string_view new_id, std::string_view status);

namespace ops {
// The note's file name without its extension ("decisions/0001 A.md" → "0001 A").
std::string file_stem(std::string_view path);
// The text with a section "## <heading>" appended after one empty line, white space at the end
// of the text removed first.
std::string append_section(std::string_view text, std::string_view heading, std::string_view line);
}  // namespace ops

}  // namespace qv
