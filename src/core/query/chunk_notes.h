// Which note each chunk belongs to, and that note's status weight under a search's filter, kept
// beside the index while it is unchanged. A pass that keeps a search's first notes asks it of
// every row it keeps: reading it from the chunk's own row and its note's took a few microseconds
// a row, the chunks table (mostly text) being far larger than the page cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/index/index.h"

namespace qv::index {

class ChunkNotes {
 public:
  // Reads every chunk's note from the index, as its connection reads it now, with the status
  // weight of each note that `condition` (an SQL condition on the notes table named n, with no
  // parameters but ?3 and ?4, which stay NULL) keeps.
  static Result<ChunkNotes> read(sqlite::Connection& db, std::string_view condition);

  // The note of the chunk `chunk_id` as this table numbers the notes (0 up); for an id no chunk
  // has, -1 or any note.
  std::int32_t note(std::int64_t chunk_id) const;
  // The status weight of note `note`; none when the condition turns it away.
  std::optional<double> weight(std::int32_t note) const { return weight_[static_cast<std::size_t>(note)]; }

 private:
  // Runs of chunk ids, in rising order: the chunks from first_[i] to last_[i] are all there are
  // between them, and all of note_[i].
  std::vector<std::int64_t> first_, last_;
  std::vector<std::int32_t> note_;
  std::vector<std::optional<double>> weight_;  // by note
};

// The table for the index as its connection reads it now, under `condition`: kept for the
// searches after while the index, the condition and the day (a status can lapse with it) are the
// same, never inside a write transaction (what it wrote may yet roll back).
Result<std::shared_ptr<const ChunkNotes>> chunk_notes(Index& index, std::string_view condition);

}  // namespace qv::index
