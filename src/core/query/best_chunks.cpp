#include "core/query/best_chunks.h"

#include <algorithm>

#include "core/index/fts_functions.h"

namespace qv::index {

namespace {

// Better first: the lower rank, then the lower rowid.
bool better(const RankedChunk& a, const RankedChunk& b) {
  return a.rank < b.rank || (a.rank == b.rank && a.chunk_id < b.chunk_id);
}

}  // namespace

Result<BestChunks> best_chunks(Index& index, std::string_view fts_query, std::size_t count) {
  BestChunks best;
  if (count == 0) return best;
  auto st = QV_TRY(index.db().prepare_cached(
      "SELECT rowid, pruned_bm25(chunks_fts, ?2, 1.0, 3.0, 1.5) FROM chunks_fts WHERE chunks_fts MATCH ?1 "
      "ORDER BY rowid"));
  Bm25Cutoff cutoff;
  QV_TRY_VOID(st.bind_view(1, fts_query));
  QV_TRY_VOID(st.bind_pointer(2, &cutoff, BM25_CUTOFF));
  // A heap with the worst kept chunk on top. Rows come in rising rowid order, so a row that only
  // equals the worst rank loses to it, as it would in FTS5's order.
  std::vector<RankedChunk>& kept = best.chunks;
  kept.reserve(count);
  bool left_out = false;
  while (QV_TRY(st.step())) {
    if (st.is_null(1)) {
      left_out = true;
      continue;
    }
    const RankedChunk row{QV_TRY(st.get<std::int64_t>(0)), QV_TRY(st.get<double>(1))};
    if (kept.size() == count) {
      left_out = true;
      if (!(row.rank < kept.front().rank)) continue;
      std::pop_heap(kept.begin(), kept.end(), better);
      kept.pop_back();
    }
    kept.push_back(row);
    std::push_heap(kept.begin(), kept.end(), better);
    if (kept.size() == count) cutoff = {true, kept.front().rank};
  }
  std::sort_heap(kept.begin(), kept.end(), better);
  best.every_match = !left_out;
  return best;
}

}  // namespace qv::index
