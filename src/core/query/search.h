// The search entry: a SearchQuery in, ranked hits out. `ops::search` asks the embedder for what
// only the model can give (never waiting for it), then `index::search` turns the query into a SQL
// filter, evaluates structured filters on the cached note graph, ranks, pulls in the notes that
// strong hits supersede and cuts the list to k.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/index/graph.h"
#include "core/index/index.h"
#include "core/index/note_id_set.h"
#include "core/index/records.h"
#include "core/query/query.h"
#include "core/query/related_terms.h"
#include "core/query/search_query.h"

namespace qv {
class Cortex;
}

namespace qv::index {

// The hits of one search, at most k (clamped to 1..100): ranked, or newest first for a query made
// of filters alone. Runs under the index lock; errors are Sqlite.
Result<std::vector<SearchHit>> search(Index& index, const SearchQuery& query,
                                      std::optional<std::span<const float>> query_vector,
                                      std::span<const RelatedTerm> related);

// The condition that keeps the notes satisfying `filters`, over the ids of `nodes`, and the id set
// it is bound to (?4): the matching ids, or the others when those are fewer. The statement's text
// is one of a few whatever the filter, so each is compiled once and reused; a list of literals
// made a new statement, parsed anew, for every filter and every state of the cortex.
struct StructuredFilter {
  // " AND n.id IN (…note_ids_json(?4))" for a few matching notes, " AND note_in(?4, n.id)" for
  // more, " AND NOT note_in(?4, n.id)" for the others, or a constant for an empty set.
  std::string condition;
  std::shared_ptr<const NoteIdSet> ids;  // none when the set is empty
  bool admits_none = false;              // no note passes: the search has nothing to look for
  bool admits_few = false;               // the notes that pass are the few of the set
};
StructuredFilter structured_filter(const query::QueryNode& filters, std::span<const GraphNode> nodes);

}  // namespace qv::index

namespace qv::ops {

struct SearchOutcome {
  std::vector<SearchHit> hits;
  std::vector<index::RelatedTerm> related_terms;  // only those that found at least one hit
};

// Embeds the query (and its expansion terms when asked) without the index lock and without ever
// waiting for the model, then searches under the lock. A model that is not ready leaves the
// search keyword-only without a word; another embedding failure prints one line on standard error
// and the search goes on without it.
Result<SearchOutcome> search(Cortex& cortex, const SearchQuery& query);

}  // namespace qv::ops
