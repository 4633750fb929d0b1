// The chunks a full-text query ranks best, found in one pass over its matches.
//
// FTS5's own ORDER BY rank ranks every match, reading each row's size, and sorts them all with
// their hit lists: for a common word that is most of a search's time. Here the matches are read
// in rowid order, only the best are kept, and a row whose hits alone show that it cannot join
// them is passed over without its size being read (pruned_bm25). The ranks are counted_bm25's,
// the same doubles, and the order is FTS5's: by rank, equal ranks by rowid. For an OR of words,
// once the kept chunks score more than a row holding only the commonest words could, the rest of
// the pass visits only the rows that hold one of the others; the few rows of the rarest words are
// ranked first and left out of the pass, whose kept chunks they are from its first row.
//
// A pass over a common word's many rows is split by rowid into parts read at once on other
// threads, each on a reader of the index (Index::readers) in a read transaction that reads the
// same full-text index as the search's; each part keeps its own best, and the best of them all
// is the pass's, as a row among the best of all is among the best of its part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/index/fts_functions.h"
#include "core/index/index.h"

namespace qv::index {

class ChunkNotes;

struct RankedChunk {
  std::int64_t chunk_id = 0;
  double rank = 0;  // counted_bm25(chunks_fts, 1.0, 3.0, 1.5): lower is better
  std::shared_ptr<const QuotedHits> hits;  // its hits, for quoted_snippet()
  // With a NoteQuota: its note (as ChunkNotes numbers them) and that note's status weight.
  std::int32_t note = -1;
  double weight = 1;
};

struct BestChunks {
  std::vector<RankedChunk> chunks;  // at most the count asked for, best first
  bool every_match = false;         // no matching chunk was left out
};

// How a pass over many rows is shared out between threads: a part for each `rows_per_part` rows
// of the query's commonest phrase and each phrase of the query, at most `parts` (this thread's
// own included) and at most one more than the scan crew.
struct PassSplit {
  std::int64_t rows_per_part = 2048;
  std::size_t parts = 4;
};

// The chunks a pass may rank (chunk ids in rising order): with `only`, those alone; never those
// of `except`. Every match is still stepped over, but only those ranked.
struct RankedRows {
  const std::vector<std::int64_t>* only = nullptr;
  const std::vector<std::int64_t>* except = nullptr;
};

// For a search that keeps the first `notes` of its notes: each scores its best chunk's score
// times its status weight, and the notes are those of the best `count` chunks its filter keeps.
// A pass then keeps only the best chunks that decide them: the fewest that are `count`, or that
// hold `notes` notes the `notes`-th best of which scores at least `weight_ceiling` times the
// worst chunk kept. A chunk after them scores no more than the worst, so its note could come
// before none of those. A chunk whose note the filter turns away is never kept.
struct NoteQuota {
  std::size_t notes = 0;
  // No note's status weight is larger. Asked once the first row shows that the matches could
  // hold that many notes: after each write, reading it takes a lookup of the notes per status.
  std::function<Result<double>()> weight_ceiling;
  // The chunks' notes and their weights under the search's filter, for the state of the index
  // the search reads.
  ChunkNotes* chunk_notes = nullptr;
};

// The `count` best chunks matching `fts_query` (an FTS5 query) among `rows`, each with its hits;
// with `quota`, only those of them that decide its notes.
Result<BestChunks> best_chunks(Index& index, std::string_view fts_query, std::size_t count,
                               const PassSplit& split = {}, RankedRows rows = {}, const NoteQuota* quota = nullptr);

}  // namespace qv::index
