// Memories: notes in memory/ that agents write to keep what they learned, and the dated entries
// they append to them as running logs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/access.h"
#include "core/index/records.h"
#include "core/ops/new_memory.h"

namespace qv {
class Cortex;


// Writes a new memory under a free name and indexes it. Errors: AccessDenied for the person;
// Invalid "content is empty"; InvalidPath, Io, Sqlite, NotFound from the steps.
Result<NoteSummary> write_memory(Cortex& cortex, const Actor& actor, const NewMemory& memory);

// Appends a dated entry by the agent to a memory (by id or path) and updates its `updated`.
// Errors: NotFound; AccessDenied for user notes and for the person; Invalid for decisions,
// facts and assets, which are superseded rather than appended to.
Result<NoteSummary> append_to_note(Cortex& cortex, const Actor& actor, std::string_view reference,
                                   std::string_view text);

namespace ops {
// Each link trimmed and enclosed in "[[" "]]", in order (a blank link gives "[[]]").
std::vector<std::string> wikilink_list(const std::vector<std::string>& links);
}  // namespace ops

}  // namespace qv
