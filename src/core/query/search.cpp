// Caller values never become statement text except as escaped SQL literals (tags), a bound LIKE
// pattern with its wildcards escaped (folder) or a bound JSON array (the note ids a structured
// filter keeps), so no query, tag or folder can change the shape of a statement.
#include "core/query/search.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>

#include <fmt/format.h>

#include "base/unicode.h"
#include "core/cortex.h"
#include "core/index/graph.h"
#include "core/index/index.h"
#include "core/index/text.h"
#include "core/query/hybrid.h"
#include "core/query/match.h"
#include "core/query/terms.h"

namespace qv::index {

namespace {

constexpr std::uint64_t MAX_K = 100;
constexpr std::size_t STRONG_HITS = 5;        // only the first hits of the ranking pull in predecessors
constexpr double STRONG_RELEVANCE = 0.8;
constexpr int MAX_PREDECESSORS = 32;
constexpr std::size_t LOOKED_UP_NOTES = 256;

std::size_t clamp_k(std::uint64_t k) { return static_cast<std::size_t>(std::clamp<std::uint64_t>(k, 1, MAX_K)); }

// The LIKE pattern of everything under `folder`, or none when no folder is asked for.
std::optional<std::string> folder_pattern(const std::optional<std::string>& folder) {
  if (!folder) return std::nullopt;
  std::string_view f = *folder;
  while (f.starts_with('/')) f.remove_prefix(1);
  while (f.ends_with('/')) f.remove_suffix(1);
  // "/" (or "") names the whole cortex: no restriction rather than a pattern nothing matches.
  if (f.empty()) return std::nullopt;
  std::string pattern;
  for (const char c : f) {
    if (c == '\\' || c == '%' || c == '_') pattern += '\\';
    pattern += c;
  }
  pattern += "/%";
  return pattern;
}

std::string tag_literal(std::string_view tag) {
  while (tag.starts_with('#')) tag.remove_prefix(1);
  return sql_quote(unicode::lower(tag));
}

// The predecessor lookup selects the superseded note `o`: the status expression is written for it.
std::string status_of_o() {
  std::string expr(EFFECTIVE_STATUS);
  for (std::size_t at = expr.find("n."); at != std::string::npos; at = expr.find("n.", at + 2)) expr[at] = 'o';
  return expr;
}

// The newest k notes the filter keeps. They are chosen first by their sort key alone: SQLite
// would otherwise read every kept note's status and first chunk for its sorter, 10,000 of them
// for a filter that keeps all. The paths are unique, so the order is whole.
Result<std::vector<SearchHit>> list_matching(Index& index, const SearchFilter& filter, std::size_t k) {
  static constexpr std::string_view NEWEST_FIRST = "ORDER BY COALESCE(n.updated, n.created, '') DESC, n.path";
  const std::string sql = fmt::format(
      "SELECT n.id, n.path, n.title, n.folder, {} AS status,\n"
      "                (SELECT text FROM chunks WHERE note_id = n.id ORDER BY position LIMIT 1)\n"
      "             FROM (SELECT n.rowid AS kept FROM notes n WHERE {} {} LIMIT ?1) newest\n"
      "             CROSS JOIN notes n ON n.rowid = newest.kept {}",
      EFFECTIVE_STATUS, filter.condition, NEWEST_FIRST, NEWEST_FIRST);
  auto st = QV_TRY(index.db().prepare_cached(sql));
  QV_TRY_VOID(st.bind_views(static_cast<std::int64_t>(k), std::nullopt, filter.folder_pattern, bound(filter.note_ids.get())));
  std::vector<SearchHit> hits;
  while (QV_TRY(st.step())) hits.push_back(QV_TRY(listing_hit_from_row(st)));
  return hits;
}

// The ranked hits cut to k, each strong hit followed by the notes it supersedes.
Result<std::vector<SearchHit>> assemble(Index& index, std::vector<SearchHit> ranked, std::size_t k) {
  static const std::string sql = fmt::format(
      "SELECT o.id, o.path, o.title, o.folder, {} AS status,\n"
      "                (SELECT text FROM chunks WHERE note_id = o.id ORDER BY position LIMIT 1)\n"
      "             FROM notes n JOIN notes o ON o.id = n.supersedes WHERE n.id = ?1",
      status_of_o());
  std::vector<SearchHit> answer;
  std::unordered_set<std::string> held;
  for (std::size_t position = 0; position < ranked.size(); ++position) {
    SearchHit& hit = ranked[position];
    if (held.contains(hit.note_id)) continue;
    if (answer.size() >= k) break;
    const bool strong = position < STRONG_HITS && hit.relevance >= STRONG_RELEVANCE;
    std::string current = hit.note_id;
    const double relevance = hit.relevance;
    held.insert(hit.note_id);
    answer.push_back(std::move(hit));
    if (!strong) continue;
    auto st = QV_TRY(index.db().prepare_cached(sql));
    for (int step = 0; step < MAX_PREDECESSORS; ++step) {
      st.reset();
      QV_TRY_VOID(st.bind(current));
      if (!QV_TRY(st.step())) break;
      SearchHit predecessor = QV_TRY(predecessor_hit_from_row(st));
      predecessor.relevance = relevance;
      current = predecessor.note_id;
      if (held.insert(predecessor.note_id).second) answer.push_back(std::move(predecessor));
    }
  }
  if (answer.size() > k) answer.resize(k);
  return answer;
}

}  // namespace

StructuredFilter structured_filter(const query::QueryNode& filters, std::span<const GraphNode> nodes) {
  const query::Matcher matcher(filters);
  std::vector<const std::string*> matching;
  std::vector<const std::string*> others;
  matching.reserve(nodes.size());
  others.reserve(nodes.size());
  for (const GraphNode& node : nodes) {
    (matcher.matches(query::subject_of(node)) ? matching : others).push_back(&node.id);
  }
  const bool in = matching.size() <= others.size();
  const auto& kept = in ? matching : others;
  // An empty set is written out: SQLite sees that nothing (or everything) passes only in the
  // statement's text, and a bound empty set would have a query of common words scan all their
  // rows for nothing.
  if (kept.empty()) return {in ? " AND 0 AND ?4 IS NULL" : " AND ?4 IS NULL", nullptr, in};
  auto ids = std::make_shared<NoteIdSet>();
  for (const std::string* id : kept) ids->insert(*id);
  // A few notes are looked up by id where SQLite would otherwise go through every note (a listing
  // of one tag's notes); the array they are read from costs little while the set is small.
  if (in && kept.size() <= LOOKED_UP_NOTES) {
    return {" AND n.id IN (SELECT value FROM json_each(note_ids_json(?4)))", std::move(ids), false, true};
  }
  return {in ? " AND note_in(?4, n.id)" : " AND NOT note_in(?4, n.id)", std::move(ids)};
}

Result<std::vector<SearchHit>> search(Index& index, const SearchQuery& query,
                                      std::optional<std::span<const float>> query_vector,
                                      std::span<const RelatedTerm> related) {
  // One read transaction for the whole search: every statement reads the same snapshot, so a
  // write landing between two of them cannot leave a ranked chunk without its note's row, and
  // the log's read lock is taken once rather than by each of the twenty-odd statements.
  std::optional<Transaction> snapshot;
  if (index.db().autocommit()) snapshot.emplace(QV_TRY(Transaction::begin(index, Transaction::Mode::deferred)));
  const auto tree = query::parse(query.query);
  const auto filters = query::filters_only(tree);

  SearchFilter filter;
  filter.query = query;
  filter.condition = "(n.folder != 'assets')";
  if (!query.include_history) {
    // A note without a status passes before its status is looked up in the list: over every note
    // (the notes a vector search allows), the list for each of them took a third of the read.
    filter.condition += " AND (n.status IS NULL OR n.status NOT IN ('retired', 'superseded', 'deprecated'))";
  }
  for (const std::string& tag : query.tags) {
    filter.condition += fmt::format(
        " AND EXISTS (SELECT 1 FROM tags t WHERE t.note_id = n.id AND lower(t.tag) = {})", tag_literal(tag));
  }
  filter.folder_pattern = folder_pattern(query.folder);
  filter.condition += filter.folder_pattern ? " AND (n.path LIKE ?3 ESCAPE '\\')" : " AND ?3 IS NULL";
  if (filters) {
    const Graph* graph = QV_TRY(current_graph(index));
    StructuredFilter kept = structured_filter(*filters, graph->nodes);
    if (kept.admits_none) return std::vector<SearchHit>{};
    filter.condition += kept.condition;
    filter.note_ids = std::move(kept.ids);
    filter.few_notes = kept.admits_few;
  } else {
    filter.condition += " AND ?4 IS NULL";
  }

  filter.narrowed = !query.tags.empty() || filter.folder_pattern || filters;
  const bool has_filter = tree && query::has_filter(*tree, query::any_field);
  filter.text = has_filter ? query::plain_words(tree) : query.query;
  filter.has_tag_filter = tree && query::has_filter(*tree, [](query::FilterField f) {
                            return f == query::FilterField::Tag;
                          });

  const std::size_t k = clamp_k(query.k);
  filter.answer = k;
  if (filters && unicode::trim(filter.text).empty()) return list_matching(index, filter, k);
  auto ranked = QV_TRY(hybrid_search(index, filter, query_vector, related));
  auto answer = QV_TRY(assemble(index, std::move(ranked), k));
  QV_TRY_VOID(quote_hits(index, answer));
  if (snapshot) QV_TRY_VOID(snapshot->commit());
  return answer;
}

}  // namespace qv::index

namespace qv::ops {

namespace {

void report(std::string_view what, const CoreError& error) {
  std::fprintf(stderr, "quillvane: %.*s embedding failed: %s\n", static_cast<int>(what.size()), what.data(),
               error.message().c_str());
}

}  // namespace

Result<SearchOutcome> search(Cortex& cortex, const SearchQuery& query) {
  const std::string text = query::embedding_text(query.query);
  std::optional<embed::Vector> query_vector;
  std::vector<index::QueryTerm> term_vectors;
  if (const auto& embedder = cortex.embedder()) {
    if (!unicode::trim(text).empty()) {
      auto vector = embedder->embed_query(text);
      if (vector) {
        query_vector = std::move(*vector);
      } else if (vector.error().kind() != CoreError::Kind::NotReady) {
        report("query", vector.error());
      }
    }
    if (query.expand) {
      std::vector<std::string> terms = query::expansion_terms(text);
      if (!terms.empty()) {
        auto vectors = embedder->embed_terms_if_loaded(terms);
        if (vectors) {
          for (std::size_t i = 0; i < std::min(terms.size(), vectors->size()); ++i) {
            term_vectors.push_back({std::move(terms[i]), std::move((*vectors)[i])});
          }
        } else if (vectors.error().kind() != CoreError::Kind::NotReady) {
          report("query terms", vectors.error());
        }
      }
    }
  }

  auto guard = cortex.lock_index();
  SearchOutcome outcome;
  std::vector<index::RelatedTerm> related;
  if (!term_vectors.empty()) related = QV_TRY(index::related_terms(*guard, term_vectors));
  std::optional<std::span<const float>> vector_view;
  if (query_vector) vector_view = *query_vector;
  outcome.hits = QV_TRY(index::search(*guard, query, vector_view, related));
  for (const index::RelatedTerm& term : related) {
    const bool found = std::any_of(outcome.hits.begin(), outcome.hits.end(), [&](const SearchHit& h) {
      return std::find(h.related_terms.begin(), h.related_terms.end(), term.term) != h.related_terms.end();
    });
    if (found) outcome.related_terms.push_back(term);
  }
  return outcome;
}

}  // namespace qv::ops
