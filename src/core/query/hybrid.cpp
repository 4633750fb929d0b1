// Fusion works per note: each list contributes its relevance to one of three slots of the note's
// fused hit, and the score weighs the vector slot against the keyword and related slots. Only
// words made of letters and digits reach FTS5, each quoted, so nothing typed into a query can be
// read as an FTS5 operator.
#include "core/query/hybrid.h"

#include <algorithm>
#include <compare>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/unicode.h"
#include "core/index/fts_functions.h"
#include "core/index/text.h"
#include "core/note/chunk.h"
#include "core/query/best_chunks.h"
#include "core/query/chunk_notes.h"
#include "core/query/terms.h"
#include "core/query/vector_search.h"

namespace qv::index {

namespace {

constexpr std::size_t CANDIDATE_FACTOR = 5;
// Best chunks kept per candidate asked, so that a filter can turn some away.
constexpr std::size_t BEST_CHUNKS_FACTOR = 2;
// Without a filter of the query's own, only assets and retired notes are turned away, and they
// rarely own the best chunks: a pass for one more chunk per this many candidates mostly does.
constexpr std::size_t DEFAULT_FILTER_MARGIN = 8;
// The chunks per note of the answer that a keyword-only search under a filter of its own ranks
// first, hoping they settle it. Fewer chunks ranked make the one to beat better, so the pass
// prunes more of a common word's rows. With two, one search in fourteen went on to the full pass
// (one in thirty with three), yet searches took 3% less time in the mean.
constexpr std::size_t SETTLING_FACTOR = 2;
// Passes that may each rank the chunks of notes the ones before did not reach, before the full pass.
constexpr std::size_t SETTLING_ROUNDS = 2;
constexpr std::uint64_t MAX_K = 100;
constexpr double RELATED_SHARE = 0.7;
constexpr double NEAR_BONUS = 0.3;
constexpr std::size_t NEAR_MIN_WORDS = 4;
constexpr double TAG_BONUS = 0.1;
constexpr std::size_t TAG_SOURCES = 5;
constexpr std::size_t RARE_TAG_LIMIT = 12;

// A word as one FTS5 string.
std::string fts_string(std::string_view word) { return fmt::format("\"{}\"", word); }

bool score_greater(const SearchHit& a, const SearchHit& b) {
  return std::strong_order(a.score, b.score) == std::strong_ordering::greater;
}

void sort_by_score(std::vector<SearchHit>& hits) { std::stable_sort(hits.begin(), hits.end(), score_greater); }

void drop_below(std::vector<SearchHit>& hits, double min_relevance) {
  std::erase_if(hits, [&](const SearchHit& h) { return !(min_relevance <= h.relevance); });
}

// Related-term hits merged by note: a note found by several terms lists them all and keeps its
// best-scoring hit.
Result<std::vector<SearchHit>> related_list(Index& index, const SearchFilter& filter,
                                            std::span<const RelatedTerm> related, std::size_t limit) {
  std::vector<SearchHit> list;
  std::unordered_map<std::string, std::size_t> at;
  for (const RelatedTerm& term : related) {
    auto hits = QV_TRY(keyword_search(index, filter, fts_string(term.term), limit));
    for (SearchHit& hit : hits) {
      hit.score *= term.weight;
      hit.relevance *= term.weight;
      const auto [it, fresh] = at.try_emplace(hit.note_id, list.size());
      if (fresh) {
        hit.related_terms = {term.term};
        list.push_back(std::move(hit));
        continue;
      }
      SearchHit& stored = list[it->second];
      stored.related_terms.push_back(term.term);
      if (hit.score > stored.score) {
        hit.related_terms = std::move(stored.related_terms);
        hit.relevance = std::max(hit.relevance, stored.relevance);
        stored = std::move(hit);
      }
    }
  }
  sort_by_score(list);
  return list;
}

Result<std::unordered_set<std::string>> near_notes(Index& index, const std::string& near_query) {
  std::unordered_set<std::string> ids;
  if (near_query.empty()) return ids;
  auto st = QV_TRY(index.db().prepare_cached(
      "SELECT DISTINCT c.note_id FROM chunks_fts JOIN chunks c ON c.chunk_id = chunks_fts.rowid "
      "WHERE chunks_fts MATCH ?1"));
  QV_TRY_VOID(st.bind(near_query));
  while (QV_TRY(st.step())) ids.insert(QV_TRY(st.get<std::string>(0)));
  return ids;
}

// +0.1 per tag that two or more of the five best hits share and at most 12 notes carry. The
// notes carrying the shared tags are found in one pass over the tags, however many tags the best
// hits share: a query per shared tag made two notes with the same ten thousand tags cost a
// search nearly a minute.
Status add_tag_bonus(Index& index, std::vector<SearchHit>& fused) {
  sort_by_score(fused);
  std::unordered_map<std::string, int> counts;
  {
    auto st = QV_TRY(index.db().prepare_cached("SELECT tag FROM tags WHERE note_id = ?1"));
    for (std::size_t i = 0; i < std::min(TAG_SOURCES, fused.size()); ++i) {
      st.reset();
      QV_TRY_VOID(st.bind(fused[i].note_id));
      std::unordered_set<std::string> own;
      while (QV_TRY(st.step())) {
        std::string tag = unicode::lower(QV_TRY(st.get<std::string>(0)));
        if (own.insert(tag).second) ++counts[std::move(tag)];
      }
    }
  }
  // Each shared tag's carriers, counted until there are too many for the bonus.
  std::unordered_map<std::string, std::vector<std::string>> carriers;
  for (const auto& [tag, count] : counts) {
    if (count >= 2) carriers.emplace(tag, std::vector<std::string>());
  }
  if (carriers.empty()) return {};
  {
    auto st = QV_TRY(index.db().prepare_cached("SELECT note_id, tag FROM tags"));
    while (QV_TRY(st.step())) {
      const auto it = carriers.find(unicode::lower(QV_TRY(st.get<std::string>(1))));
      if (it == carriers.end() || it->second.size() > RARE_TAG_LIMIT) continue;
      std::string id = QV_TRY(st.get<std::string>(0));
      if (std::find(it->second.begin(), it->second.end(), id) == it->second.end()) it->second.push_back(std::move(id));
    }
  }
  std::unordered_map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < fused.size(); ++i) at.emplace(fused[i].note_id, i);
  for (const auto& [tag, notes] : carriers) {
    if (notes.size() > RARE_TAG_LIMIT) continue;
    for (const std::string& id : notes) {
      if (const auto it = at.find(id); it != at.end()) fused[it->second].score += TAG_BONUS;
    }
  }
  return {};
}

}  // namespace

std::size_t candidate_limit(std::uint64_t k) {
  return CANDIDATE_FACTOR * static_cast<std::size_t>(k == 0 ? 1 : std::min(k, MAX_K));
}

bool looks_like_code(std::string_view word) {
  if (word.find_first_of("/:=\\_`") != std::string_view::npos) return true;
  if (word.find('.') != std::string_view::npos && !word.ends_with('.')) return true;
  bool upper_after_first = false;
  bool has_lower = false;
  bool first = true;
  for (std::size_t i = 0; i < word.size();) {
    const auto [ch, len] = unicode::decode_at(word, i);
    i += len;
    if (!first && (ch < 0x80 ? (ch >= 'A' && ch <= 'Z') : ch >= 0xC0 && unicode::is_upper(ch))) {
      upper_after_first = true;
    }
    if (ch < 0x80 ? (ch >= 'a' && ch <= 'z') : ch >= 0xAA && unicode::is_lower(ch)) has_lower = true;
    first = false;
  }
  return upper_after_first && has_lower;
}

KeywordPlan plan_keywords(std::string_view text) {
  KeywordPlan plan;
  const std::vector<std::string> words = query::search_words(text);
  std::vector<std::string> content;
  for (const std::string& w : words) {
    if (!chunk::is_stop_word(w)) content.push_back(w);
  }
  const std::vector<std::string>& fts_terms = content.empty() ? words : content;
  for (const std::string& w : fts_terms) {
    if (!plan.fts_query.empty()) plan.fts_query += " OR ";
    plan.fts_query += fts_string(w);
  }
  if (content.size() >= NEAR_MIN_WORDS) {
    plan.near_query = "NEAR(";
    for (std::size_t i = 0; i < content.size(); ++i) {
      if (i) plan.near_query += ' ';
      plan.near_query += fts_string(content[i]);
    }
    plan.near_query += ", 6)";
  }
  // Words for the code test are cut at white space only: "src/main" is one word here.
  std::size_t start = 0;
  bool in_word = false;
  for (std::size_t i = 0; i <= text.size();) {
    bool space = true;
    std::size_t len = 1;
    if (i < text.size()) {
      const auto d = unicode::decode_at(text, i);
      space = unicode::is_white_space(d.ch);
      len = d.len;
    }
    if (!space && !in_word) start = i, in_word = true;
    if (space && in_word) {
      in_word = false;
      if (looks_like_code(text.substr(start, i - start))) {
        plan.semantic_weight = CODE_WEIGHT;
        break;
      }
    }
    i += len;
  }
  return plan;
}

namespace {

// The ids of `best`'s chunks as a JSON array, for json_each().
std::string chunk_ids_json(const BestChunks& best) {
  std::string ids = "[";
  for (const RankedChunk& chunk : best.chunks) ids += fmt::format("{}{}", ids.size() > 1 ? "," : "", chunk.chunk_id);
  ids += ']';
  return ids;
}

// The hits of `best` (in its order) whose notes pass the filter, at most `limit`.
Result<std::vector<SearchHit>> hits_of(Index& index, const SearchFilter& filter, const BestChunks& best,
                                       std::size_t limit) {
  const std::string ids = chunk_ids_json(best);
  const std::string sql = fmt::format(
      "SELECT n.id, n.path, n.title, n.folder, {} AS status, c.heading_path, c.chunk_id, k.key "
      "FROM json_each(?1) k CROSS JOIN chunks c ON c.chunk_id = k.value CROSS JOIN notes n ON n.id = c.note_id "
      "WHERE {} ORDER BY k.key LIMIT ?2",
      EFFECTIVE_STATUS, filter.condition);
  auto st = QV_TRY(index.db().prepare_cached(sql));
  QV_TRY_VOID(st.bind_views(ids, static_cast<std::int64_t>(limit), filter.folder_pattern, bound(filter.note_ids.get())));
  std::vector<SearchHit> hits;
  while (QV_TRY(st.step())) {
    const auto at = QV_TRY(st.get<std::int64_t>(7));
    const RankedChunk& chunk = best.chunks.at(static_cast<std::size_t>(at));
    hits.push_back(QV_TRY(keyword_hit_from_row(st, chunk.rank)));
    hits.back().quote_hits = chunk.hits;
  }
  return hits;
}

}  // namespace

Result<std::vector<std::int64_t>> kept_ids(Index& index, const SearchFilter& filter, std::string_view select) {
  auto st = QV_TRY(index.db().prepare_cached(fmt::format("{} WHERE {}", select, filter.condition)));
  // The condition names ?3 and ?4 only; the two lower parameters exist and stay NULL.
  QV_TRY_VOID(st.bind_views(std::nullopt, std::nullopt, filter.folder_pattern, bound(filter.note_ids.get())));
  std::vector<std::int64_t> ids;
  while (QV_TRY(st.step())) ids.push_back(QV_TRY(st.get<std::int64_t>(0)));
  std::ranges::sort(ids);
  return ids;
}

namespace {

// The chunks of the notes that `best`'s chunks belong to, in rising order; none when they are
// more than `most`.
Result<std::optional<std::vector<std::int64_t>>> chunks_of_notes(Index& index, const BestChunks& best,
                                                                 std::size_t most) {
  const std::string ids = chunk_ids_json(best);
  auto st = QV_TRY(index.db().prepare_cached(
      "SELECT c.chunk_id FROM chunks c WHERE c.note_id IN "
      "(SELECT f.note_id FROM json_each(?1) k CROSS JOIN chunks f ON f.chunk_id = k.value) LIMIT ?2"));
  QV_TRY_VOID(st.bind(ids, static_cast<std::int64_t>(most) + 1));
  std::vector<std::int64_t> chunks;
  while (QV_TRY(st.step())) chunks.push_back(QV_TRY(st.get<std::int64_t>(0)));
  if (chunks.size() > most) return std::nullopt;
  std::ranges::sort(chunks);
  return chunks;
}

// The hits of a search that keeps only the first `answer` of them, from passes over a few chunks,
// when they settle them; none when they do not. The full pass would find the first pass's chunks
// first, in the same order, and more after them, each scoring at most what the last of these
// scored. A note's first chunk is its best (its status weighs all its chunks alike), so the
// chunks after can only add notes, each after these in the order of the hits when it scores the
// same. When the last chunk's score under the largest status weight of any note is no more than
// the answer-th hit's, none of them can come before it: the first `answer` hits would be the same
// notes, from the same chunks, with the same scores, in the same order.
//
// When the chunks belong to too few notes (a long note whose every section holds the words), the
// next pass ranks only the chunks of the other notes. Those rank after the chunks already ranked,
// in the full pass's order among themselves, so the notes they add follow in that order; the
// chunks of the notes already seen add none. The full search keeps the notes of its first `limit`
// chunks only, so a note counts only when the chunks of the notes seen before and those its pass
// ranked before its own are fewer.
Result<std::optional<std::vector<SearchHit>>> settled_answer(Index& index, const SearchFilter& filter,
                                                             std::string_view fts_query, std::size_t limit,
                                                             std::size_t answer) {
  if (answer == 0 || SETTLING_FACTOR * answer >= BEST_CHUNKS_FACTOR * limit) return std::nullopt;
  std::vector<SearchHit> hits;
  std::vector<std::int64_t> seen;  // the chunks of the notes ranked so far, in rising order
  for (std::size_t round = 0;; ++round) {
    const std::size_t count = SETTLING_FACTOR * (answer - hits.size());
    const RankedRows others{.except = seen.empty() ? nullptr : &seen};
    const BestChunks best = QV_TRY(best_chunks(index, fts_query, count, {}, others));
    const std::size_t before = hits.size();
    std::ranges::move(best_hit_per_note(QV_TRY(hits_of(index, filter, best, limit))), std::back_inserter(hits));
    if (best.every_match || hits.size() >= answer) {
      const std::size_t last = std::min(answer, hits.size());
      if (last > before) {
        const auto at = std::ranges::find(best.chunks, hits[last - 1].quote_chunk, &RankedChunk::chunk_id);
        if (at == best.chunks.end() || seen.size() + static_cast<std::size_t>(at - best.chunks.begin()) >= limit) {
          return std::nullopt;
        }
      }
      if (round > 0) hits.resize(last);
      if (best.every_match) return hits;
    }
    if (best.chunks.size() < count) return std::nullopt;
    if (hits.size() >= answer) {
      const double left_out = -best.chunks.back().rank;  // ranks are negated scores
      if (!(left_out > 0) || !(hits[answer - 1].score >= left_out * QV_TRY(weight_ceiling(index)))) return std::nullopt;
      return hits;
    }
    if (round + 1 == SETTLING_ROUNDS) return std::nullopt;
    // The next pass needs a note of its own for each hit still missing.
    const auto more = QV_TRY(chunks_of_notes(index, best, limit - seen.size() - (answer - hits.size())));
    if (!more) return std::nullopt;
    std::vector<std::int64_t> all;
    std::ranges::merge(seen, *more, std::back_inserter(all));
    seen = std::move(all);
  }
}

// The first `answer` notes of a search of keywords alone, from one pass that keeps only the
// chunks deciding them (NoteQuota): the notes of the first `limit` chunks the filter keeps, each
// by its best chunk weighed by its status, the same notes, from the same chunks, with the same
// scores, in the same order as from all of them.
Result<std::vector<SearchHit>> answer_hits(Index& index, const SearchFilter& filter, std::string_view fts_query,
                                           std::size_t limit, std::size_t answer) {
  const auto notes = QV_TRY(chunk_notes(index, filter.condition));
  const NoteQuota quota{answer, [&] { return weight_ceiling(index); }, notes.get()};
  const BestChunks best = QV_TRY(best_chunks(index, fts_query, limit, {}, {}, &quota));
  return best_hit_per_note(QV_TRY(hits_of(index, filter, best, limit)));
}

}  // namespace

Result<std::vector<SearchHit>> keyword_search(Index& index, const SearchFilter& filter, std::string_view fts_query,
                                              std::size_t limit, std::size_t answer) {
  // counted_bm25() is bm25() at a cost that does not grow with the square of a chunk's hits
  // (core/index/fts_functions.h). The best chunks come first from one pass that keeps a few more
  // than the limit, so a filter may turn some away: twice the limit under a filter the query
  // names, an eighth more under the default one, which is cheaper to rank for a common word. The
  // order is total, so the first `limit` chunks the filter keeps of a short pass are those of a
  // longer one. When the filter turns away more, the pass is made for twice the limit; when it
  // still does, and chunks were passed over that could be among the answer, the pass is made
  // again ranking only the chunks of the notes the filter keeps: FTS5's ranking of every match,
  // filtered after, took 10 ms and more for a common word under a tag of a few notes. A filter
  // known to keep only a few notes has their chunks ranked alone from the start. A search that
  // keeps only its first notes ranks only the chunks that decide them: under the default filter
  // in one pass, which reads each kept chunk's note and weight (ChunkNotes, kept for the state of
  // the index); under a filter of the query's own by settling, from passes over a few chunks.
  // The snippet, which makes FTS5 read and tokenize the chunk again, is left to quote_hits: most
  // of these candidates are never returned.
  const auto ranked_among_kept = [&]() -> Result<std::vector<SearchHit>> {
    const std::vector<std::int64_t> kept =
        QV_TRY(kept_ids(index, filter, "SELECT c.chunk_id FROM notes n CROSS JOIN chunks c ON c.note_id = n.id"));
    return hits_of(index, filter, QV_TRY(best_chunks(index, fts_query, limit, {}, {.only = &kept})), limit);
  };
  std::vector<SearchHit> hits;
  if (filter.few_notes) {
    hits = best_hit_per_note(QV_TRY(ranked_among_kept()));
  } else if (answer > 0 && !filter.narrowed) {
    hits = QV_TRY(answer_hits(index, filter, fts_query, limit, answer));
  } else if (auto settled = QV_TRY(settled_answer(index, filter, fts_query, limit, answer))) {
    hits = std::move(*settled);
  } else {
    const std::size_t wide = BEST_CHUNKS_FACTOR * limit;
    const std::size_t count =
        filter.narrowed ? wide : limit + (limit + DEFAULT_FILTER_MARGIN - 1) / DEFAULT_FILTER_MARGIN;
    BestChunks best = QV_TRY(best_chunks(index, fts_query, count));
    hits = QV_TRY(hits_of(index, filter, best, limit));
    if (hits.size() < limit && !best.every_match && count < wide) {
      best = QV_TRY(best_chunks(index, fts_query, wide));
      hits = QV_TRY(hits_of(index, filter, best, limit));
    }
    if (hits.size() < limit && !best.every_match) hits = QV_TRY(ranked_among_kept());
    hits = best_hit_per_note(std::move(hits));
  }
  for (SearchHit& hit : hits) hit.quote_query = fts_query;
  if (!hits.empty()) {
    const double best_score = hits.front().score;
    for (SearchHit& hit : hits) hit.relevance = best_score > 0 ? std::clamp(hit.score / best_score, 0.0, 1.0) : 1.0;
  }
  return hits;
}

Status quote_hits(Index& index, std::span<SearchHit> hits) {
  // bounded_snippet() is snippet() at a cost that does not grow with the square of a chunk's
  // hits. A row's hits do not depend on how the query reached it, so its snippet is the one the
  // ranking query would have made; and from the hits the ranking kept, quoted_snippet() makes the
  // same one without finding them again.
  auto found = QV_TRY(index.db().prepare_cached(
      "SELECT bounded_snippet(chunks_fts, 0, char(2), char(3), '…', 16) FROM chunks_fts "
      "WHERE chunks_fts MATCH ?1 AND rowid = ?2"));
  auto kept = QV_TRY(index.db().prepare_cached(
      "SELECT quoted_snippet(chunks_fts, ?1, 0, char(2), char(3), '…', 16) FROM chunks_fts WHERE rowid = ?2"));
  // A hit found by its meaning quotes the start of its chunk.
  auto opening = QV_TRY(index.db().prepare_cached("SELECT text FROM chunks WHERE chunk_id = ?1"));
  for (SearchHit& hit : hits) {
    if (hit.quote_chunk == 0) continue;
    const bool by_meaning = hit.quote_query.empty() && !hit.quote_hits;
    sqlite::Statement& st = by_meaning ? opening : hit.quote_hits ? kept : found;
    st.reset();
    if (by_meaning) {
      QV_TRY_VOID(st.bind(hit.quote_chunk));
    } else if (hit.quote_hits) {
      QV_TRY_VOID(st.bind_pointer(1, const_cast<QuotedHits*>(hit.quote_hits.get()), QUOTED_HITS));
      QV_TRY_VOID(st.bind_one(2, hit.quote_chunk));
    } else {
      QV_TRY_VOID(st.bind(hit.quote_query, hit.quote_chunk));
    }
    if (QV_TRY(st.step())) {
      hit.snippet = by_meaning ? clip_snippet(QV_TRY(st.get<std::string>(0)), 200) : QV_TRY(st.get<std::string>(0));
    }
    hit.quote_chunk = 0;
    hit.quote_query.clear();
    hit.quote_hits.reset();
  }
  return {};
}

Result<std::vector<SearchHit>> hybrid_search(Index& index, const SearchFilter& filter,
                                             std::optional<std::span<const float>> query_vector,
                                             std::span<const RelatedTerm> related) {
  const std::size_t limit = candidate_limit(filter.query.k);
  const KeywordPlan plan = plan_keywords(filter.text);

  // The vector scan runs on its own threads while the keyword searches use the index.
  std::optional<VectorScan> scan;
  if (query_vector) scan = QV_TRY(VectorScan::start(index, filter, *query_vector, limit));
  std::vector<SearchHit> keyword;
  // With no other list to fuse with, only the notes the caller keeps of the keyword hits count.
  const std::size_t answer = !query_vector && related.empty() ? filter.answer : 0;
  if (!plan.fts_query.empty()) keyword = QV_TRY(keyword_search(index, filter, plan.fts_query, limit, answer));
  std::vector<SearchHit> by_terms = QV_TRY(related_list(index, filter, related, limit));
  std::vector<SearchHit> by_vector;
  if (scan) by_vector = QV_TRY(scan->hits(index));

  if (by_terms.empty() && by_vector.empty()) {
    drop_below(keyword, filter.query.min_relevance);
    return keyword;
  }

  const auto near = QV_TRY(near_notes(index, plan.near_query));

  struct Slots {
    double keyword = 0, related = 0, vector = 0;
  };
  std::vector<SearchHit> fused;
  std::vector<Slots> slots;
  std::unordered_map<std::string, std::size_t> at;
  enum class From { keywords, terms, vectors };
  auto merge = [&](std::vector<SearchHit>& list, From from) {
    for (SearchHit& hit : list) {
      const auto [it, fresh] = at.try_emplace(hit.note_id, fused.size());
      if (fresh) {
        Slots s;
        (from == From::keywords ? s.keyword : from == From::terms ? s.related : s.vector) = hit.relevance;
        slots.push_back(s);
        fused.push_back(std::move(hit));
        continue;
      }
      SearchHit& f = fused[it->second];
      Slots& s = slots[it->second];
      double& slot = from == From::keywords ? s.keyword : from == From::terms ? s.related : s.vector;
      slot = std::max(slot, hit.relevance);
      f.relevance = std::max(f.relevance, hit.relevance);
      if (from == From::terms) {
        f.breakdown.keyword = std::max(f.breakdown.keyword, hit.breakdown.keyword);
        f.related_terms = std::move(hit.related_terms);
      } else if (from == From::vectors) {
        f.breakdown.semantic = hit.breakdown.semantic;
      }
    }
  };
  merge(keyword, From::keywords);
  merge(by_terms, From::terms);
  merge(by_vector, From::vectors);

  const double w = plan.semantic_weight;
  for (std::size_t i = 0; i < fused.size(); ++i) {
    fused[i].score = w * slots[i].vector + (1 - w) * (slots[i].keyword + RELATED_SHARE * slots[i].related);
    if (near.contains(fused[i].note_id)) fused[i].score += NEAR_BONUS;
  }
  if (filter.query.tags.empty() && !filter.has_tag_filter) QV_TRY_VOID(add_tag_bonus(index, fused));

  drop_below(fused, filter.query.min_relevance);
  sort_by_score(fused);
  return fused;
}

}  // namespace qv::index
