// `Call`: the request of the host's operation API. The body of a POST on /api is one JSON
// object naming an operation under `op` (anywhere among its keys) with that operation's fields
// beside it, or an array whose first element is the operation and the rest its fields in order.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agents/api/fields.h"
#include "agents/host/api_error.h"
#include "core/ops/new_memory.h"
#include "core/query/search_query.h"

namespace qv::host {

// The `base` of a save whose edit began from no note (see op::SaveNote).
inline constexpr std::string_view kNoNote = "";

namespace op {
struct Info {};
struct Tree {};
struct ReadNote { std::string path; };
// `base`: the SHA-256 of the text the edit began from (the save is refused as a conflict unless the
// note still has it), kNoNote for an edit that began from no note (refused once a note is there),
// or none (the note is written whatever it holds).
struct SaveNote { std::string path; std::string content; std::optional<std::string> base; };
struct CreateNote { std::string dir; std::string title; std::optional<std::string> body; };
struct RenameToTitle { std::string path; };
struct RenameNote { std::string path; std::string title; };
struct RenameFolder { std::string path; std::string name; };
struct DeleteNote { std::string path; };
struct DeleteFolder { std::string path; };
struct CreateFolder { std::string path; };
struct MovePath { std::string path; std::string to; };
struct UndoMove { std::uint64_t id = 0; };
struct TrashList {};
struct TrashRestore { std::string path; };
struct TrashDelete { std::string path; };
struct TrashEmpty {};
struct Search { std::string query; std::optional<std::uint64_t> k; };
struct Query { SearchQuery query; };
struct Graph { bool notes_only = false; };
struct FindNote { std::string name; };
struct Passage { std::string note_id; std::string heading_path; std::uint64_t max_chars = 0; };
struct Tags {};
struct FactsDue {};
struct DatedNotes {};
struct WriteMemory { NewMemory memory; };
struct ModelDownload {};
struct Usage { std::uint32_t days = 0; };
}  // namespace op

// The alternatives in wire order; the index of an alternative is its number.
using Call = std::variant<op::Info, op::Tree, op::ReadNote, op::SaveNote, op::CreateNote,
                          op::RenameToTitle, op::RenameNote, op::RenameFolder, op::DeleteNote,
                          op::DeleteFolder, op::CreateFolder, op::MovePath, op::UndoMove,
                          op::TrashList, op::TrashRestore, op::TrashDelete, op::TrashEmpty,
                          op::Search, op::Query, op::Graph, op::FindNote, op::Passage, op::Tags,
                          op::FactsDue, op::DatedNotes, op::WriteMemory, op::ModelDownload,
                          op::Usage>;

// The wire name (`op` value) of an alternative.
std::string_view op_name(const Call& call);

// Reads a request body. A refusal is an `invalid` ApiError whose text is the reader's message;
// syntax faults and faults of `op` end with " at line <l> column <c>", field faults carry no
// position.
std::expected<Call, ApiError> read_call(std::string_view body);

// The records that travel inside a Call, read from a member's value (object or array form).
std::expected<NewMemory, std::string> read_new_memory(const Member& m);
std::expected<SearchQuery, std::string> read_search_query(const Member& m);

}  // namespace qv::host
