// For an OR of phrases, two things spare most of the pass over a common word's rows, both exact:
//
// - A row holding only phrases whose largest contributions (Bm25Cutoff::most) sum to less than a
//   score S cannot rank better than -S. Once the rows kept are that good, the rest of the pass
//   need only visit the rows holding one of the other phrases: a query for them AND the whole
//   query, whose phrases come after them and are the ones ranked. FTS5 then steps through the
//   common words' hit lists only to those rows.
// - The rows holding the rarest phrases are few and rank well. The count-th best of them ranks no
//   better than the count-th best of all, so when the query's commonest phrase has many rows
//   those few are ranked first, and their count-th rank prunes and narrows the pass from its
//   first row.
#include "core/query/best_chunks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include "core/index/fts_functions.h"

namespace qv::index {

namespace {

// Ranking the rarest phrases' rows first pays when the commonest phrase has this many times the
// rows asked for, and the rarest ones together (at least the rows asked for) at most this many.
constexpr std::size_t SEED_WHEN_COMMONEST = 8;
constexpr std::size_t SEED_AT_MOST = 3;

constexpr char PASS_SQL[] =
    "SELECT rowid, pruned_bm25(chunks_fts, ?2, 1.0, 3.0, 1.5) FROM chunks_fts WHERE chunks_fts MATCH ?1 "
    "AND rowid > ?3 ORDER BY rowid";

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

// An OR of phrases, and the queries for the rows holding some of them. The statements name
// each phrase once (Bm25Cutoff::repeats_left_out): a title pasted as a query can repeat a common
// word a dozen times, and FTS5 would step through its hit list once for each.
class OrQuery {
 public:
  explicit OrQuery(std::string_view query) : query_(query), operands_(or_operands(query)) {
    first_.resize(operands_.size());
    for (std::size_t i = 0; i < operands_.size(); ++i) {
      first_[i] = static_cast<std::size_t>(std::ranges::find(operands_, operands_[i]) - operands_.begin());
    }
    if (!operands_.empty()) distinct_ = joined(std::vector<bool>(operands_.size(), true));
  }

  std::size_t phrases() const { return operands_.size(); }
  // The query as the statements give it to FTS5.
  std::string_view text() const { return operands_.empty() ? query_ : std::string_view(distinct_); }

  // Per phrase: the first that is the same quoted string.
  const std::vector<std::size_t>& same() const { return first_; }

  // The rows holding one of the phrases `chosen` (by the query's order), ranked by the whole
  // query, whose phrases come after the chosen ones.
  struct Holding {
    std::string text;
    int first_ranked = 0;
  };
  Holding holding(const std::vector<bool>& chosen) const {
    int first_ranked = 0;
    std::string text = "(" + joined(chosen, &first_ranked) + ") AND (" + distinct_ + ')';
    return {std::move(text), first_ranked};
  }

 private:
  // The chosen phrases joined by " OR ", each once; `count` gets how many.
  std::string joined(const std::vector<bool>& chosen, int* count = nullptr) const {
    std::string text;
    std::vector<bool> named(operands_.size(), false);  // by first phrase
    int n = 0;
    for (std::size_t i = 0; i < operands_.size(); ++i) {
      if (!chosen[i] || named[first_[i]]) continue;
      named[first_[i]] = true;
      if (n++ > 0) text += " OR ";
      text += operands_[i];
    }
    if (count) *count = n;
    return text;
  }

  std::string_view query_;
  std::vector<std::string_view> operands_;
  std::vector<std::size_t> first_;  // per phrase: the first that is the same quoted string
  std::string distinct_;
};

// The phrases by what they can add to a score, least first: the commonest first.
std::vector<std::size_t> commonest_first(const Bm25Cutoff& figures) {
  std::vector<std::size_t> order(figures.most.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return figures.most[a] < figures.most[b]; });
  return order;
}

// The count-th best rank among the rows holding the rarest phrases, when that is worth finding
// first (see SEED_WHEN_COMMONEST) and they are at least `count` rows: no row ranking worse can be
// among the best `count`.
Result<std::optional<double>> rank_to_beat(Index& index, const OrQuery& query, const Bm25Cutoff& figures,
                                           const std::vector<std::size_t>& order, std::size_t count) {
  const std::size_t n = order.size();
  if (n < 2 || figures.rows.size() != n ||
      std::ranges::max(figures.rows) < static_cast<std::int64_t>(SEED_WHEN_COMMONEST * count)) {
    return std::nullopt;
  }
  std::vector<bool> chosen(n, false);
  std::int64_t rows = 0;
  for (std::size_t i = n; i-- > 1 && rows < static_cast<std::int64_t>(count);) {
    chosen[order[i]] = true;
    rows += figures.rows[order[i]];
  }
  if (rows < static_cast<std::int64_t>(count) || rows > static_cast<std::int64_t>(SEED_AT_MOST * count)) {
    return std::nullopt;
  }
  Bm25Cutoff seed = figures;
  seed.full = false;
  seed.quote = false;
  const auto rows_holding = query.holding(chosen);
  seed.first_phrase = rows_holding.first_ranked;
  auto st = QV_TRY(index.db().prepare_cached(PASS_SQL));
  QV_TRY_VOID(st.bind_view(1, rows_holding.text));
  QV_TRY_VOID(st.bind_pointer(2, &seed, BM25_CUTOFF));
  QV_TRY_VOID(st.bind_one(3, std::numeric_limits<std::int64_t>::min()));
  std::vector<double> ranks;
  while (QV_TRY(st.step())) ranks.push_back(QV_TRY(st.get<double>(1)));
  if (ranks.size() < count) return std::nullopt;
  std::nth_element(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(count - 1), ranks.end());
  return ranks[count - 1];
}

}  // namespace

Result<BestChunks> best_chunks(Index& index, std::string_view fts_query, std::size_t count) {
  BestChunks best;
  if (count == 0) return best;
  OrQuery query(fts_query);
  // The kept rows' hits are kept with them, for their snippets: found again by FTS5, they cost a
  // seek through every phrase's hit list per row quoted.
  Bm25Cutoff cutoff{.same = query.same(), .repeats_left_out = query.phrases() > 0, .quote = true};
  OrQuery::Holding narrowed_query;
  // The first statement stays on its row to the end, which keeps the search in one read
  // transaction: the other queries rank with the figures (IDF, mean size) the first one found.
  auto all = QV_TRY(index.db().prepare_cached(PASS_SQL));
  QV_TRY_VOID(all.bind_view(1, query.text()));
  QV_TRY_VOID(all.bind_pointer(2, &cutoff, BM25_CUTOFF));
  QV_TRY_VOID(all.bind_one(3, std::numeric_limits<std::int64_t>::min()));
  std::optional<sqlite::Statement> narrowed;
  sqlite::Statement* reading = &all;
  // A heap with the worst kept chunk on top. Rows come in rising rowid order, so a row that only
  // equals the worst rank loses to it, as it would in FTS5's order.
  std::vector<RankedChunk>& kept = best.chunks;
  kept.reserve(count);
  bool left_out = false;
  // Known to match more rows than asked for: then rows may be passed over unseen.
  bool more_than_count = false;
  std::vector<std::size_t> order;  // the phrases, commonest first, once their figures are known
  double beat = std::numeric_limits<double>::infinity();  // a rank no row of the best is worse than
  std::size_t skipped = 0;  // phrases, commonest first, whose rows alone cannot rank
  double narrowed_at = std::numeric_limits<double>::quiet_NaN();
  bool figures_seen = false;
  while (QV_TRY(reading->step())) {
    const auto rowid = QV_TRY(reading->get<std::int64_t>(0));
    if (reading->is_null(1)) {
      left_out = true;
    } else if (RankedChunk row{rowid, QV_TRY(reading->get<double>(1))};
               kept.size() < count || row.rank < kept.front().rank) {
      if (kept.size() == count) {
        left_out = true;
        std::pop_heap(kept.begin(), kept.end(), better);
        kept.pop_back();
      }
      if (cutoff.quoted_row == rowid) row.hits = std::make_shared<const QuotedHits>(quoted_hits(cutoff));
      kept.push_back(std::move(row));
      std::push_heap(kept.begin(), kept.end(), better);
    } else {
      left_out = true;
    }
    if (!figures_seen && query.phrases() > 1 && cutoff.rows.size() == query.phrases()) {
      figures_seen = true;
      order = commonest_first(cutoff);
      more_than_count = std::ranges::max(cutoff.rows) > static_cast<std::int64_t>(count);
      if (const auto seeded = QV_TRY(rank_to_beat(index, query, cutoff, order, count))) {
        // Pruning at "no better than" the next double up passes over exactly the rows worse
        // than the seed's rank.
        beat = std::nextafter(*seeded, std::numeric_limits<double>::infinity());
      }
    }
    constexpr double none = std::numeric_limits<double>::infinity();
    cutoff.worst = std::min(kept.size() == count ? kept.front().rank : none, beat);
    cutoff.full = cutoff.worst < none;
    // Rows passed over from here on could only have been turned away. Ranks are negated scores.
    if (order.empty() || !cutoff.full || !(left_out || more_than_count) || cutoff.worst == narrowed_at) continue;
    narrowed_at = cutoff.worst;
    std::size_t can_skip = 0;
    double sum = 0;
    while (can_skip + 1 < order.size() && (sum += cutoff.most[order[can_skip]]) < -cutoff.worst) ++can_skip;
    if (can_skip <= skipped) continue;
    skipped = can_skip;
    left_out = true;  // there are more matches than kept, and some may now go unseen
    std::vector<bool> chosen(order.size(), true);
    for (std::size_t i = 0; i < skipped; ++i) chosen[order[i]] = false;
    if (!narrowed) narrowed = QV_TRY(index.db().prepare_cached(PASS_SQL));
    narrowed->reset();
    narrowed_query = query.holding(chosen);
    cutoff.first_phrase = narrowed_query.first_ranked;
    QV_TRY_VOID(narrowed->bind_view(1, narrowed_query.text));
    QV_TRY_VOID(narrowed->bind_pointer(2, &cutoff, BM25_CUTOFF));
    QV_TRY_VOID(narrowed->bind_one(3, rowid));
    reading = &*narrowed;
  }
  std::sort_heap(kept.begin(), kept.end(), better);
  best.every_match = !left_out;
  return best;
}

}  // namespace qv::index
