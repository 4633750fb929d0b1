/*
 * Forwards the answer loop's note requests to the operation functions over the shared client.
 * Those already return core errors, so results pass through unchanged.
 */
#include "agents/client/notes_source.h"

#include "agents/client/operations.h"

namespace qv::client {

// The client:: prefix is needed because a bare query would find this member instead of the
// namespace function.
qv::Result<std::vector<SearchHit>> NotesSource::query(const SearchQuery& q) { return client::query(*client_, q); }

qv::Result<Graph> NotesSource::graph() { return notes_graph(*client_); }

qv::Result<std::optional<NoteSummary>> NotesSource::find_note(std::string_view reference) {
  return client::find_note(*client_, reference);
}

qv::Result<NoteView> NotesSource::read_note(std::string_view reference) {
  return read_note_for_ask(*client_, reference);
}

qv::Result<std::optional<index::Passage>> NotesSource::passage(std::string_view note_id, std::string_view heading_path,
                                                               std::size_t max_chars) {
  return client::passage(*client_, note_id, heading_path, max_chars);
}

}  // namespace qv::client
