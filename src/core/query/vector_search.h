// The meaning side of hybrid search: the query vector against the stored vector of every chunk
// of the notes the search allows. The filter narrows the chunks before anything is ranked, so a
// filtered search finds its notes even when they are far from the globally closest chunks.
#pragma once

#include <span>
#include <vector>

#include "base/error.h"
#include "core/index/index.h"
#include "core/index/records.h"
#include "core/query/hybrid.h"

namespace qv::index {

// At most one hit per note, best first, from the `limit` best chunks by blended similarity (0.7
// × the note's mean similarity + 0.3 × the chunk's own). Empty when no vector is stored, the
// dimension differs from the query's, or no allowed chunk has a vector. Errors are Sqlite.
Result<std::vector<SearchHit>> vector_hits(Index& index, const SearchFilter& filter,
                                           std::span<const float> query_vector, std::size_t limit);

}  // namespace qv::index
