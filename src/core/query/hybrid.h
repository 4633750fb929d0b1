// Hybrid ranking: one search's keyword hits (FTS5 with bm25), related-term hits and vector hits,
// merged per note and fused into one score, best first. Runs on the caller's thread under the
// index lock; keeps no state between searches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/index/index.h"
#include "core/index/note_id_set.h"
#include "core/index/records.h"
#include "core/query/related_terms.h"
#include "core/query/search_query.h"

namespace qv::index {

// What one search hands to the ranking.
struct SearchFilter {
  std::string text;       // the words to search: the plain words of a filtered query, else the query
  std::string condition;  // SQL over `notes n`; names ?3 and ?4 and no other parameter
  std::optional<std::string> folder_pattern;  // bound to ?3 (NULL when none)
  std::shared_ptr<const NoteIdSet> note_ids;  // bound to ?4: a structured filter's id set
  bool few_notes = false;  // the condition keeps a few notes at most: a search ranks their chunks alone
  // The query names a filter (tags, a folder, its own terms): it may turn away many of the best chunks.
  bool narrowed = false;
  std::size_t answer = 0;  // how many of the ranked notes the caller keeps; 0: all of them
  SearchQuery query;
  bool has_tag_filter = false;
};

inline constexpr double SEMANTIC_WEIGHT = 0.85;
// Vector relevance counts less when the text looks like code: identifiers match exactly or not.
inline constexpr double CODE_WEIGHT = 0.3;

// Candidates asked of each list: 5 × min(k, 100), and 5 when k is 0.
std::size_t candidate_limit(std::uint64_t k);

// Whether a word (no white space) looks like code: holds / : = \ _ or `, a full stop not at its
// end, or a capital after its first character together with a small letter anywhere.
bool looks_like_code(std::string_view word);

// What the ranking derives from the search text alone.
struct KeywordPlan {
  std::string fts_query;   // the non-stop words (all words when none) quoted, joined by " OR "; empty without words
  std::string near_query;  // NEAR("a" "b" "c" "d", 6) for four or more non-stop words, else empty
  double semantic_weight = SEMANTIC_WEIGHT;
};
KeywordPlan plan_keywords(std::string_view text);

// One full-text search: at most `limit` chunks matching `fts_query` under the filter, reduced to
// one hit per note, best first, with relevance = score over the best score. The hits are not
// quoted yet (see quote_hits). With `answer`, only the first `answer` hits are as that says: the
// caller keeps no more, and a shorter pass may settle them.
Result<std::vector<SearchHit>> keyword_search(Index& index, const SearchFilter& filter, std::string_view fts_query,
                                              std::size_t limit, std::size_t answer = 0);

// The integers of the first column of `select`, a statement over `notes n` that the filter's
// condition ends as its WHERE, in rising order.
Result<std::vector<std::int64_t>> kept_ids(Index& index, const SearchFilter& filter, std::string_view select);

// The snippets of the keyword hits among `hits`, each from its chunk under the query that found it.
Status quote_hits(Index& index, std::span<SearchHit> hits);

// The ranked hits of one search, one per note, best first, not cut to k (the caller cuts). With
// `filter.answer`, a search of keywords alone is sure of its first `answer` hits only.
Result<std::vector<SearchHit>> hybrid_search(Index& index, const SearchFilter& filter,
                                             std::optional<std::span<const float>> query_vector,
                                             std::span<const RelatedTerm> related);

}  // namespace qv::index
