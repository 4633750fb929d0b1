// The notes of the chunks searches have kept, and each note's status weight under a filter: a pass
// that keeps a search's first notes asks it of every row it keeps. Each chunk is read once, when
// a search first meets it (its row and its note's, a few microseconds), and kept for the searches
// after while the index, the filter and the day (a status can lapse with it) stay the same: a
// table of every chunk, read again after each write, cost a search after a write 12 ms. Also the
// largest of those weights, which bounds what the chunks the pass leaves out could score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "core/index/index.h"

namespace qv::index {

class ChunkNotes {
 public:
  struct Note {
    std::int32_t number = -1;  // the notes numbered as met; -1: the filter turns it away
    double weight = 0;         // its status weight
  };

  // For `condition`: an SQL condition on the notes table named n, with no parameters but ?3 and
  // ?4, which stay NULL.
  explicit ChunkNotes(std::string_view condition);

  // The note of chunk `chunk_id`, read when first asked on `db` (a connection to the index in a
  // read transaction of the state this was kept for) with `st`, a statement the caller keeps for
  // its next calls on the same connection. Safe to call from several threads at once.
  Result<Note> note(sqlite::Connection& db, std::optional<sqlite::Statement>& st, std::int64_t chunk_id);

  std::size_t chunks() const;

 private:
  std::string sql_;
  mutable std::mutex mutex_;
  std::unordered_map<std::int64_t, Note> chunks_;         // under mutex_
  std::unordered_map<std::string, std::int32_t> notes_;  // by id; under mutex_
};

// The notes of chunks for the index as its connection reads it now, under `condition`: the one
// kept while the index, the condition and the day are the same and it holds fewer than a limit
// of chunks, else a new one. It is kept only from within a read transaction, whose snapshot the
// state names, and never from inside a write (what it wrote may yet roll back).
Result<std::shared_ptr<ChunkNotes>> chunk_notes(Index& index, std::string_view condition);

// The largest status weight of any note as a search weighs it (0 without notes): what a status
// can at most multiply a chunk's score by. Kept for an unchanged index, never from inside a write
// transaction. The days passing only lower a note's status (a fact overdue for review), so a kept
// ceiling still bounds them.
Result<double> weight_ceiling(Index& index);

}  // namespace qv::index
