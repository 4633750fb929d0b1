// The engine client as the answer loop's notes source: every search, graph lookup and read of
// an answer is an operation of the shared host, with the client's retries and host start.
#pragma once

#include <memory>

#include "agents/client/client.h"
#include "core/ask/interfaces.h"

namespace qv::client {

class NotesSource : public ask::NotesSource {
 public:
  explicit NotesSource(std::shared_ptr<const Client> client) : client_(std::move(client)) {}
  qv::Result<std::vector<SearchHit>> query(const SearchQuery& q) override;
  qv::Result<Graph> graph() override;
  qv::Result<std::optional<NoteSummary>> find_note(std::string_view reference) override;
  qv::Result<NoteView> read_note(std::string_view reference) override;
  qv::Result<std::optional<index::Passage>> passage(std::string_view note_id, std::string_view heading_path,
                                                    std::size_t max_chars) override;

 private:
  std::shared_ptr<const Client> client_;
};

}  // namespace qv::client
