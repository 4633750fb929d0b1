// The engine client's side of the host's operation API: each function writes one Call, posts it
// to /api with Client::send and reads the reply with its record reader; the two asset transfers
// use their own routes. A reply that does not read becomes an unreachable error carrying the
// reader's message. Reading operations may be sent again after a lost exchange; writes only when
// they provably never left.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/api/call.h"
#include "agents/client/client.h"
#include "agents/client/replies.h"

namespace qv::client {

// The compact JSON of a call: `op` first, then the operation's keys in their fixed order, every
// key written (an absent optional as null, an empty list as []).
std::string serialize_call(const host::Call& call);

Result<Info> info(const Client& c);
Result<std::vector<TreeEntry>> tree(const Client& c);
Result<NoteView> read_note(const Client& c, std::string_view path);
Result<void> save_note(const Client& c, std::string_view path, std::string_view content,
                       std::optional<std::string> base);
Result<std::string> create_note(const Client& c, std::string_view dir, std::string_view title,
                                std::optional<std::string> body);
Result<Moved> rename_to_title(const Client& c, std::string_view path);
Result<Moved> rename_note(const Client& c, std::string_view path, std::string_view title);
Result<Moved> rename_folder(const Client& c, std::string_view path, std::string_view name);
Result<std::string> delete_note(const Client& c, std::string_view path);
Result<std::string> delete_folder(const Client& c, std::string_view path);
Result<std::string> create_folder(const Client& c, std::string_view path);
Result<Moved> move_path(const Client& c, std::string_view path, std::string_view to);
Result<Moved> undo_move(const Client& c, std::uint64_t id);
Result<std::vector<TrashItem>> trash_list(const Client& c);
Result<std::string> trash_restore(const Client& c, std::string_view path);
Result<void> trash_delete(const Client& c, std::string_view path);
Result<std::uint64_t> trash_empty(const Client& c);
Result<std::vector<SearchHit>> search(const Client& c, std::string_view query, std::optional<std::uint64_t> k);
// The graph with the cortex's asset files as further nodes: the host's JSON text of it, once it
// read as a graph.
Result<std::string> graph_text(const Client& c);
Result<std::vector<TagCount>> tags(const Client& c);
Result<std::vector<NoteSummary>> facts_due(const Client& c);
Result<std::vector<NoteSummary>> dated_notes(const Client& c);
Result<NoteSummary> write_memory(const Client& c, NewMemory memory);
Result<std::optional<std::pair<std::uint64_t, std::uint64_t>>> model_download(const Client& c);
Result<UsageReport> usage(const Client& c, std::uint32_t days);
// The file's bytes, unchanged.
Result<std::string> read_asset(const Client& c, std::string_view path);
// The cortex-relative path the host stored the file under.
Result<std::string> import_asset(const Client& c, std::string_view file_name, std::string bytes);

// The answer loop's reading of notes (its notes source), with the client's errors as core errors.
qv::Result<std::vector<SearchHit>> query(const Client& c, const SearchQuery& q);
qv::Result<Graph> notes_graph(const Client& c);
qv::Result<std::optional<NoteSummary>> find_note(const Client& c, std::string_view name);
qv::Result<NoteView> read_note_for_ask(const Client& c, std::string_view reference);
qv::Result<std::optional<index::Passage>> passage(const Client& c, std::string_view note_id,
                                                  std::string_view heading_path, std::uint64_t max_chars);

}  // namespace qv::client
