// The meaning side of hybrid search: the query vector against the stored vector of every chunk
// of the notes the search allows. The filter narrows the chunks before anything is ranked, so a
// filtered search finds its notes even when they are far from the globally closest chunks.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "core/index/index.h"
#include "core/index/records.h"
#include "core/query/hybrid.h"

namespace qv::index {

struct VectorCache;

// A vector search under way. The similarities of a large matrix are computed on other threads
// from the start, which read only the matrix in memory, so the caller can go on with the index
// (the keyword search) meanwhile; hits() waits for them. When the notes the filter allows are
// known from the start, those threads also rank the chunks.
class VectorScan {
 public:
  // Starts scoring the chunks, then reads which notes the filter allows. The hits will come from
  // the `limit` best chunks.
  static Result<VectorScan> start(Index& index, const SearchFilter& filter, std::span<const float> query_vector,
                                  std::size_t limit);
  VectorScan(VectorScan&&) noexcept;
  VectorScan& operator=(VectorScan&&) noexcept;
  ~VectorScan();  // waits for the threads

  // At most one hit per note, best first, from the `limit` best chunks by blended similarity (0.7
  // × the note's mean similarity + 0.3 × the chunk's own), not yet quoted (see quote_hits). Empty
  // when no vector is stored, the dimension differs from the query's, or no allowed chunk has a
  // vector. Errors are Sqlite.
  Result<std::vector<SearchHit>> hits(Index& index);

 private:
  struct State;
  explicit VectorScan(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace qv::index
