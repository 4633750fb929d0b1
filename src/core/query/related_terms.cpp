/*
 * Finds stored terms close to the query by scoring each query term's vector against the whole
 * table of stored vectors. The table lives in index.term_cache and is loaded again when the
 * database's data version differs from the cached one. For each query term the best candidates are
 * taken greedily, passing over those that share a word with the query or with an earlier pick. The
 * picks are then merged by table position, sorted and cut. The cache pointer is replaced here
 * without a lock, so callers must already hold the index.
 */
#include "core/query/related_terms.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/embed/embedder.h"
#include "core/index/vector_keys.h"
#include "core/query/terms.h"

namespace qv::index {

namespace {

// Up to this many related terms per query term when fewer than two query terms are single words
// (one word alone, or phrases), else the smaller number, and never more than the total.
constexpr std::size_t PER_TERM_FEW = 6;
constexpr std::size_t PER_TERM_MANY = 3;
constexpr std::size_t MAX_RELATED = 8;

// Floats compared in the IEEE total order, larger first.
bool total_greater(float a, float b) {
  return std::strong_order(a, b) == std::strong_ordering::greater;
}

Result<std::shared_ptr<TermCache>> load_term_cache(Index& index, std::int64_t version) {
  auto cache = std::make_shared<TermCache>();
  cache->data_version = version;
  // A vector stored as anything but a blob reads as no floats.
  auto st = QV_TRY(index.db().prepare_cached(
      "SELECT term, CASE WHEN typeof(vector) = 'blob' THEN vector END FROM terms WHERE vector IS NOT NULL"));
  QV_TRY_VOID(st.bind());
  while (QV_TRY(st.step())) {
    auto term = QV_TRY(st.get<std::string>(0));
    const auto blob = QV_TRY(st.get<std::optional<sqlite::Blob>>(1));
    const std::vector<float> floats = blob ? blob_floats(blob->bytes()) : std::vector<float>{};
    if (floats.empty()) continue;
    // The first non-empty vector fixes the dimension and rows of another length are dropped, so
    // row i of the flat array stays in step with terms[i]. After a first vector of 4 floats, one
    // of 3 is skipped.
    if (cache->dimension == 0) cache->dimension = floats.size();
    if (floats.size() != cache->dimension) continue;
    cache->terms.push_back(std::move(term));
    cache->vectors.insert(cache->vectors.end(), floats.begin(), floats.end());
  }
  return cache;
}

}  // namespace

std::vector<std::pair<float, std::size_t>> term_candidates(std::span<const float> flat, std::size_t dimension,
                                                           std::span<const float> query) {
  std::vector<std::pair<float, std::size_t>> out;
  if (dimension == 0) return out;
  const std::size_t rows = flat.size() / dimension;
  for (std::size_t i = 0; i < rows; ++i) {
    // With a dimension of 3, row 2 is floats 6 to 8.
    const float score = dot(query, flat.subspan(i * dimension, dimension));
    if (score >= RELATED_FLOOR) out.emplace_back(score, i);
  }
  return out;
}

Result<std::vector<RelatedTerm>> related_terms(Index& index, std::span<const QueryTerm> query_terms) {
  if (query_terms.empty()) return std::vector<RelatedTerm>{};
  // Read before the vectors: a commit landing between the two leaves the cache marked with the
  // older version, so the next call loads it again.
  const std::int64_t version = QV_TRY(index.data_version());
  if (!index.term_cache || index.term_cache->data_version != version) {
    index.term_cache = QV_TRY(load_term_cache(index, version));
  }
  // Our own reference: the handle's entry may be replaced while we work.
  const std::shared_ptr<const TermCache> cache = index.term_cache;
  if (cache->dimension == 0) return std::vector<RelatedTerm>{};

  const auto single_words = std::count_if(query_terms.begin(), query_terms.end(), [](const QueryTerm& t) {
    return t.text.find(' ') == std::string::npos;
  });
  // "solar" with "wind farm" counts one single word and allows 6 each; "solar" with "wind" counts
  // two and allows 3.
  const std::size_t limit = single_words < 2 ? PER_TERM_FEW : PER_TERM_MANY;

  std::unordered_map<std::size_t, float> best;
  for (const QueryTerm& query_term : query_terms) {
    if (query_term.vector.size() != cache->dimension) continue;
    auto candidates = term_candidates(cache->vectors, cache->dimension, query_term.vector);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return total_greater(a.first, b.first); });
    // These views point into the cache's strings, which the reference held above keeps alive.
    std::vector<std::string_view> accepted;
    for (const auto& [score, position] : candidates) {
      // Only accepted terms count towards the limit, so a skipped candidate gives its place to the
      // next best.
      if (accepted.size() >= limit) break;
      const std::string& text = cache->terms[position];
      const auto same_family = [&](std::string_view other) { return query::shares_word(other, text); };
      if (std::any_of(query_terms.begin(), query_terms.end(),
                      [&](const QueryTerm& t) { return same_family(t.text); }) ||
          std::any_of(accepted.begin(), accepted.end(), same_family)) {
        continue;
      }
      accepted.push_back(text);
      // A term reached from several query terms is kept once with its highest score: 0.81 then
      // 0.90 leaves 0.90.
      auto [it, inserted] = best.try_emplace(position, score);
      if (!inserted && score > it->second) it->second = score;
    }
  }

  std::vector<RelatedTerm> related;
  related.reserve(best.size());
  for (const auto& [position, score] : best) {
    related.push_back(RelatedTerm{cache->terms[position], static_cast<double>(score)});
  }
  // The map yields its entries in no set order, so the tie-break on text is what makes the result
  // repeatable.
  std::sort(related.begin(), related.end(), [](const RelatedTerm& a, const RelatedTerm& b) {
    const auto order = std::strong_order(a.weight, b.weight);
    if (order != std::strong_ordering::equal) return order == std::strong_ordering::greater;
    return a.term < b.term;
  });
  // Three single words with 3 picks each can give 9 terms; the weakest is dropped.
  if (related.size() > MAX_RELATED) related.resize(MAX_RELATED);
  return related;
}

}  // namespace qv::index
