// The small lookups that note operations put to the index: one note by id or path, a note by a
// loose reference (title or file name), the notes of a folder with one effective status, the
// paths a link key reaches, the latest update, the created dates, and the highest number that
// begins a file name in a folder (for numbering decisions and facts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "core/access.h"
#include "core/index/index.h"
#include "core/index/records.h"

namespace qv {
class Cortex;

// The summary of the note with this id or cortex-relative path, under the index lock;
// NotFound carrying the text given when there is none.
Result<NoteSummary> note_view(Cortex& cortex, std::string_view id_or_path);

namespace index {

Result<std::optional<NoteSummary>> note_summary(Index& index, std::string_view id_or_path);
// The note whose title key, else file-stem key, equals the lookup key of `reference`; among
// equals the smallest path.
Result<std::optional<NoteSummary>> find_note(Index& index, std::string_view reference);
// Notes of `folder` whose effective status is `status`, in path order.
Result<std::vector<NoteSummary>> list_notes(Index& index, Folder folder, std::string_view status);
Result<std::vector<std::string>> resolve_by_key(Index& index, std::string_view key);
Result<std::optional<std::string>> last_updated(Index& index);
Result<std::unordered_map<std::string, std::string>> created_dates(Index& index);
// The highest leading number of the file names of the notes in `folder`; 0 when none has one.
Result<std::uint32_t> paths_in_folder(Index& index, Folder folder);
// The leading ASCII digits of a name as an unsigned 32-bit number; none without one or when it
// does not fit.
std::optional<std::uint32_t> leading_number(std::string_view name);

}  // namespace index
}  // namespace qv
