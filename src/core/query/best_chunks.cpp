#include "core/query/best_chunks.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include "core/index/fts_functions.h"

namespace qv::index {

namespace {

// Better first: the lower rank, then the lower rowid.
bool better(const RankedChunk& a, const RankedChunk& b) {
  return a.rank < b.rank || (a.rank == b.rank && a.chunk_id < b.chunk_id);
}

// The operands of a query that is quoted strings joined by " OR ", the form search gives FTS5
// (their quotes never hold one); none for any other query.
std::vector<std::string_view> or_operands(std::string_view query) {
  std::vector<std::string_view> operands;
  while (true) {
    if (!query.starts_with('"')) return {};
    const std::size_t close = query.find('"', 1);
    if (close == std::string_view::npos) return {};
    operands.push_back(query.substr(0, close + 1));
    query.remove_prefix(close + 1);
    if (query.empty()) return operands;
    if (!query.starts_with(" OR ")) return {};
    query.remove_prefix(4);
  }
}

// Which rows can still join the best of an OR of phrases. A row holding only phrases whose
// largest contributions sum to less than the worst kept row's score cannot beat it, so once the
// kept rows are good enough the rest of the search need only visit the rows that hold one of the
// other phrases: a query for them, AND the whole query, whose phrases come after them and are the
// ones ranked. FTS5 then steps through the common words' hit lists only to those rows.
class Skipper {
 public:
  explicit Skipper(std::string_view query) : query_(query), operands_(or_operands(query)) {}

  // The query for the rows that can still beat `worst_score` given the phrases' contributions
  // (`most`, in the query's order), when it leaves out more phrases than the one in use does.
  std::optional<std::string> narrower(const std::vector<double>& most, double worst_score) {
    if (operands_.size() < 2 || most.size() != operands_.size()) return std::nullopt;
    std::vector<std::size_t> order(operands_.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return most[a] < most[b]; });
    std::size_t skipped = 0;
    double sum = 0;
    while (skipped < order.size() && (sum += most[order[skipped]]) < worst_score) ++skipped;
    if (skipped <= skipped_) return std::nullopt;
    skipped_ = skipped;
    std::vector<bool> kept(operands_.size(), true);
    for (std::size_t i = 0; i < skipped; ++i) kept[order[i]] = false;
    std::string narrowed = "(";
    for (std::size_t i = 0; i < operands_.size(); ++i) {
      if (!kept[i]) continue;
      if (narrowed.size() > 1) narrowed += " OR ";
      narrowed += operands_[i];
    }
    first_ranked_ = static_cast<int>(operands_.size() - skipped);
    narrowed += ") AND (";
    narrowed += query_;
    narrowed += ')';
    return narrowed;
  }

  // The first phrase of the narrowed query that is ranked.
  int first_ranked() const { return first_ranked_; }

 private:
  std::string_view query_;
  std::vector<std::string_view> operands_;
  std::size_t skipped_ = 0;
  int first_ranked_ = 0;
};

}  // namespace

Result<BestChunks> best_chunks(Index& index, std::string_view fts_query, std::size_t count) {
  BestChunks best;
  if (count == 0) return best;
  Bm25Cutoff cutoff;
  Skipper skipper(fts_query);
  std::string narrowed_query;
  // The first statement stays on its row to the end, which keeps the search in one read
  // transaction: a narrower query ranks with the figures (IDF, mean size) the first one found.
  auto all = QV_TRY(index.db().prepare_cached(
      "SELECT rowid, pruned_bm25(chunks_fts, ?2, 1.0, 3.0, 1.5) FROM chunks_fts WHERE chunks_fts MATCH ?1 "
      "ORDER BY rowid"));
  QV_TRY_VOID(all.bind_view(1, fts_query));
  QV_TRY_VOID(all.bind_pointer(2, &cutoff, BM25_CUTOFF));
  std::optional<sqlite::Statement> narrowed;
  sqlite::Statement* reading = &all;
  // A heap with the worst kept chunk on top. Rows come in rising rowid order, so a row that only
  // equals the worst rank loses to it, as it would in FTS5's order.
  std::vector<RankedChunk>& kept = best.chunks;
  kept.reserve(count);
  bool left_out = false;
  double narrowed_at = std::numeric_limits<double>::quiet_NaN();
  while (QV_TRY(reading->step())) {
    const auto rowid = QV_TRY(reading->get<std::int64_t>(0));
    if (reading->is_null(1)) {
      left_out = true;
    } else if (const RankedChunk row{rowid, QV_TRY(reading->get<double>(1))};
               kept.size() < count || row.rank < kept.front().rank) {
      if (kept.size() == count) {
        left_out = true;
        std::pop_heap(kept.begin(), kept.end(), better);
        kept.pop_back();
      }
      kept.push_back(row);
      std::push_heap(kept.begin(), kept.end(), better);
      if (kept.size() == count) cutoff.full = true, cutoff.worst = kept.front().rank;
    } else {
      left_out = true;
    }
    // Rows passed over from here on could only have been turned away, and left_out says so
    // already. Ranks are negated scores.
    if (!cutoff.full || !left_out || cutoff.worst == narrowed_at) continue;
    narrowed_at = cutoff.worst;
    auto query = skipper.narrower(cutoff.most, -cutoff.worst);
    if (!query) continue;
    if (!narrowed) {
      narrowed = QV_TRY(index.db().prepare_cached(
          "SELECT rowid, pruned_bm25(chunks_fts, ?2, 1.0, 3.0, 1.5) FROM chunks_fts WHERE chunks_fts MATCH ?1 "
          "AND rowid > ?3 ORDER BY rowid"));
    }
    narrowed->reset();
    narrowed_query = std::move(*query);
    cutoff.first_phrase = skipper.first_ranked();
    QV_TRY_VOID(narrowed->bind_view(1, narrowed_query));
    QV_TRY_VOID(narrowed->bind_pointer(2, &cutoff, BM25_CUTOFF));
    QV_TRY_VOID(narrowed->bind_one(3, rowid));
    reading = &*narrowed;
  }
  std::sort_heap(kept.begin(), kept.end(), better);
  best.every_match = !left_out;
  return best;
}

}  // namespace qv::index
