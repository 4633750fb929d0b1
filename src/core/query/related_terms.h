// Related terms: stored index terms whose meaning is close to a query's expansion terms but which
// are not merely another form of a word already present. The term vectors are kept in memory in
// the index handle and read again only when another connection has committed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/index/index.h"

namespace qv::index {

// The stored term vectors: term i's vector is vectors[i * dimension, (i + 1) * dimension).
struct TermCache {
  std::int64_t data_version = 0;
  std::vector<std::string> terms;
  std::vector<float> vectors;
  std::size_t dimension = 0;  // 0 when no term has a vector
};

// A stored term related to the query, with its similarity (0.78 to 1).
struct RelatedTerm {
  std::string term;
  double weight = 0;
  bool operator==(const RelatedTerm&) const = default;
};

// An expansion term of the query and its vector.
struct QueryTerm {
  std::string text;
  std::vector<float> vector;
};

// Least similarity of a related term.
inline constexpr float RELATED_FLOOR = 0.78f;

// (similarity, position) of every stored vector in `flat` (pieces of `dimension` floats, a
// trailing partial piece ignored) whose dot product with `query` is at least RELATED_FLOOR, in
// stored order. A similarity that is not a number never qualifies.
std::vector<std::pair<float, std::size_t>> term_candidates(std::span<const float> flat, std::size_t dimension,
                                                           std::span<const float> query);

// At most 8 stored terms related to the query terms, best first (equal weights by text). Reads
// the term vectors when the cache is absent or stale; errors are Sqlite.
Result<std::vector<RelatedTerm>> related_terms(Index& index, std::span<const QueryTerm> query_terms);

}  // namespace qv::index
