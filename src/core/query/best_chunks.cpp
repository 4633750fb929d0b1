// For an OR of phrases, two things spare most of the pass over a common word's rows, both exact:
//
// - A row holding only phrases whose largest contributions (Bm25Cutoff::most) sum to less than a
//   score S cannot rank better than -S. Once the rows kept are that good, the rest of the pass
//   need only visit the rows holding one of the other phrases: a query for them AND the whole
//   query, whose phrases come after them and are the ones ranked. FTS5 then steps through the
//   common words' hit lists only to those rows.
// - The rows holding the rarest phrases are few and rank well. When the query's commonest phrase
//   has many rows, those few are ranked first, and the pass then reads the rows holding none of
//   those phrases: a query for the other phrases NOT the rarest ones AND the whole query. The
//   best rows of the two together are the best of all. The rarest phrases' best rows are the
//   pass's from its first row, so it prunes and narrows by them from there, and a row holding
//   only the commonest words is often never read.
//
// Both hold for any range of rows on its own, so a pass over many rows is read in pieces by
// several threads at once, each pruning and narrowing by its own best. What the first row gives
// (the phrases' figures, the rank to beat) is found once, on the search's own connection.
#include "core/query/best_chunks.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/index/fts_functions.h"
#include "core/query/chunk_notes.h"
#include "core/query/scan_crew.h"

namespace qv::index {

namespace {

// Ranking the rarest phrases' rows first pays when the commonest phrase has this many times the
// rows asked for: their best narrow the pass over the commonest phrase from its first row.
constexpr std::size_t SEED_WHEN_COMMONEST = 8;
// The rows of the rarest phrases that seed a pass for a search's first notes number at least this
// many per note: with one, the seeding often fell short of the notes and ranked again with more.
constexpr std::size_t SEEDED_ROWS_PER_NOTE = 2;
// Narrowing a pass restarts it: worth it when the rows passed over number at least this many per
// phrase the new statement names.
constexpr std::int64_t RESTART_ROWS_PER_PHRASE = 32;
// A split pass is read in this many pieces per thread, taken by whichever is free.
constexpr std::size_t PIECES_PER_THREAD = 3;

// Only the rows ranked come back, their ranks left in the cutoff: the many passed over (NULL)
// never leave SQLite's loop over the matches.
constexpr char PASS_SQL[] =
    "SELECT rowid FROM chunks_fts WHERE chunks_fts MATCH ?1 AND rowid > ?3 AND rowid <= ?4 "
    "AND pruned_bm25(chunks_fts, ?2, 1.0, 3.0, 1.5) IS NOT NULL ORDER BY rowid";
constexpr std::int64_t BEFORE_EVERY_ROW = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t LAST_ROW = std::numeric_limits<std::int64_t>::max();

// A pass statement for the rows of (after, upto] that `text` matches, ranked with `cutoff`.
Status bind_pass(sqlite::Statement& st, std::string_view text, Bm25Cutoff* cutoff, std::int64_t after,
                 std::int64_t upto) {
  QV_TRY_VOID(st.bind_view(1, text));
  QV_TRY_VOID(st.bind_pointer(2, cutoff, BM25_CUTOFF));
  QV_TRY_VOID(st.bind_one(3, after));
  return st.bind_one(4, upto);
}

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
  // Phrase i, quoted.
  std::string_view phrase(std::size_t i) const { return operands_[i]; }

  // The rows holding one of the phrases `chosen` (by the query's order) and, with `left_out` (by
  // first phrase), none of those it names, ranked by the whole query, whose phrases come after
  // the others. None when every phrase chosen is left out.
  struct Holding {
    std::string text;
    int first_ranked = 0;
  };
  std::optional<Holding> holding(const std::vector<bool>& chosen, const std::vector<bool>& left_out = {}) const {
    std::vector<bool> held = chosen;
    std::vector<bool> out(operands_.size(), false);
    for (std::size_t i = 0; i < operands_.size() && !left_out.empty(); ++i) {
      out[i] = left_out[first_[i]];
      held[i] = held[i] && !out[i];
    }
    int first_ranked = 0;
    std::string text = "(" + joined(held, &first_ranked) + ")";
    if (first_ranked == 0) return std::nullopt;
    int not_held = 0;
    if (const std::string others = joined(out, &not_held); not_held > 0) text = "(" + text + " NOT (" + others + "))";
    text += " AND (" + distinct_ + ')';
    return Holding{std::move(text), first_ranked + not_held};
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

// The figures (IDF, mean size, the phrases' rows) the search's first row found, for a pass of its
// own: without the rank to beat, the hits or the passing over of the rows the search has ranked.
Bm25Cutoff figures_only(const Bm25Cutoff& figures) {
  Bm25Cutoff cutoff = figures;
  cutoff.full = false;
  cutoff.quoted_row = 0;
  cutoff.passed_over = false;
  return cutoff;
}

// What a pass keeps: the best `count` rows, or with `quota` only those that decide its notes.
struct Wanted {
  std::size_t count = 0;
  const NoteQuota* quota = nullptr;
  // With a quota: its weight ceiling, none until asked (and the rows kept until then all wanted).
  const std::optional<double>* weight_ceiling = nullptr;
};

// The notes of the rows a pass keeps, for a NoteQuota: whether those rows decide its notes.
class NoteTally {
 public:
  NoteTally(std::size_t notes, const std::optional<double>& weight_ceiling)
      : notes_wanted_(notes), weight_ceiling_(weight_ceiling) {}

  void add(const RankedChunk& row) {
    Note& note = notes_[row.note];
    ++note.rows;
    note.best = std::max(note.best, -row.rank * row.weight);  // ranks are negated scores
  }
  // Takes away a row no kept row of its note is worse than.
  void remove(const RankedChunk& row) {
    const auto it = notes_.find(row.note);
    if (--it->second.rows == 0) notes_.erase(it);
  }

  // Whether the rows added, none better than `worst` left out, decide the quota's notes.
  bool decide(const RankedChunk& worst) const {
    const double left_out = -worst.rank;
    const std::size_t n = notes_wanted_;
    if (n == 0 || notes_.size() < n || !(left_out > 0) || !weight_ceiling_) return false;
    scores_.clear();
    for (const auto& [id, note] : notes_) scores_.push_back(note.best);
    std::ranges::nth_element(scores_, scores_.begin() + static_cast<std::ptrdiff_t>(n - 1), std::greater<>());
    return scores_[n - 1] >= left_out * *weight_ceiling_;
  }

 private:
  struct Note {
    std::size_t rows = 0;
    double best = -std::numeric_limits<double>::infinity();  // its best row's weighted score
  };
  std::size_t notes_wanted_;
  const std::optional<double>& weight_ceiling_;
  std::unordered_map<std::int32_t, Note> notes_;
  mutable std::vector<double> scores_;
};

// How many of `best_first` a pass keeps of them: the fewest that are wanted.
std::size_t wanted_rows(const std::vector<RankedChunk>& best_first, const Wanted& wanted) {
  if (!wanted.quota) return std::min(best_first.size(), wanted.count);
  NoteTally tally(wanted.quota->notes, *wanted.weight_ceiling);
  for (std::size_t i = 0; i < best_first.size(); ++i) {
    tally.add(best_first[i]);
    if (i + 1 >= wanted.count || tally.decide(best_first[i])) return i + 1;
  }
  return best_first.size();
}

// What the first row of a search tells every part of its pass.
struct PassShape {
  std::vector<std::size_t> order;  // the phrases, commonest first; none: the pass is never narrowed
  bool more_than_count = false;    // more rows match than are kept: rows may be passed over unseen
  double beat = std::numeric_limits<double>::infinity();  // a rank no row of the best is worse than
  // By first phrase: those whose rows were ranked before the pass (Seeded), which it reads none of.
  std::vector<bool> seeded;
};

// The best rows of one range of rowids, read in rising rowid order on one connection, with their
// ranks pruned and the rest of the range narrowed as the rows kept get better.
class Pass {
 public:
  Pass(sqlite::Connection& db, const OrQuery& query, const Wanted& wanted, Bm25Cutoff cutoff, PassShape shape = {})
      : db_(db), query_(query), count_(wanted.count), quota_(wanted.quota), cutoff_(std::move(cutoff)),
        shape_(std::move(shape)) {
    kept_.reserve(count_ + 1);
    if (quota_) tally_.emplace(quota_->notes, *wanted.weight_ceiling);
  }
  Pass(const Pass&) = delete;  // its statements point at its cutoff
  Pass& operator=(const Pass&) = delete;

  Bm25Cutoff& cutoff() { return cutoff_; }
  void set_shape(PassShape shape) { shape_ = std::move(shape); }
  std::int64_t last_row() const { return last_row_; }

  // Reads next from `st`, a statement of the whole query bound to cutoff() and kept alive by the
  // caller.
  void read(sqlite::Statement& st) { reading_ = &st; }
  // Reads the rows of (after, upto], narrowed at once should the shape's rank to beat allow it.
  Status start(std::int64_t after, std::int64_t upto) {
    last_row_ = after;
    upto_ = upto;
    reading_ = nullptr;
    read_all_ = false;
    QV_TRY_VOID(narrow());
    return reading_ || read_all_ ? Status{} : read_on();
  }

  // Steps to the next row and keeps it while it ranks among the best so far; false at the end.
  Result<bool> next() {
    if (read_all_ || !QV_TRY(reading_->step())) return false;
    const auto rowid = QV_TRY(reading_->get<std::int64_t>(0));
    last_row_ = rowid;
    RankedChunk row{rowid, cutoff_.rank};
    if (!ranks_among(row)) return true;
    if (quota_ && !QV_TRY(read_note(row))) return true;
    if (cutoff_.quoted_row == rowid) row.hits = std::make_shared<const QuotedHits>(quoted_hits(cutoff_));
    keep(std::move(row));
    return true;
  }

  // Whether the rows kept are all that are wanted of the rows read.
  bool full() const { return full_; }
  // Finds full() again, for a quota's weight ceiling that has come.
  void recheck() { full_ = kept_.size() >= count_ || (tally_ && !kept_.empty() && tally_->decide(kept_.front())); }

  // Keeps the rows `seeded` ranked before the pass, as if it had read them: the pass reads none of
  // them, and a row it reads must beat them to be kept. The one row read before may be among them.
  void take(BestChunks seeded) {
    left_out_ = left_out_ || !seeded.every_match;
    for (RankedChunk& row : seeded.chunks) {
      if (std::ranges::find(kept_, row.chunk_id, &RankedChunk::chunk_id) == kept_.end() && ranks_among(row)) {
        keep(std::move(row));
      }
    }
  }

  // Moves the cutoff to the rows kept, and narrows the rest of the range once the commonest
  // phrases alone can no longer rank among them.
  Status narrow() {
    constexpr double none = std::numeric_limits<double>::infinity();
    double kept_worst = none;
    if (full()) {
      // A row still to come that only equals the worst rank loses to it, unless it is a seeded row
      // of a later rowid: then only the rows worse than it are passed over.
      const RankedChunk& worst = kept_.front();
      kept_worst = worst.chunk_id > last_row_ ? std::nextafter(worst.rank, none) : worst.rank;
    }
    cutoff_.worst = std::min(kept_worst, shape_.beat);
    cutoff_.full = cutoff_.worst < none;
    // Rows passed over from here on could only have been turned away. Ranks are negated scores.
    const auto& order = shape_.order;
    if (order.empty() || !cutoff_.full || !(left_out() || shape_.more_than_count) || cutoff_.worst == narrowed_at_) {
      return {};
    }
    narrowed_at_ = cutoff_.worst;
    std::size_t can_skip = 0;
    double sum = 0;
    while (can_skip + 1 < order.size() && (sum += cutoff_.most[order[can_skip]]) < -cutoff_.worst) ++can_skip;
    if (can_skip <= skipped_ || !worth_restarting(can_skip)) return {};
    skipped_ = can_skip;
    left_out_ = true;  // there are more matches than kept, and some may now go unseen
    return read_on();
  }

  // The rows kept, best first, and whether a matching row of the range was left out.
  BestChunks finish() && {
    std::sort_heap(kept_.begin(), kept_.end(), better);
    return {std::move(kept_), !left_out()};
  }

 private:
  bool left_out() const { return left_out_ || cutoff_.passed_over; }

  // The kept rows are a heap with the worst on top. Whether `row` ranks among them: when they are
  // all that are wanted, it must be better than the worst.
  bool ranks_among(const RankedChunk& row) {
    if (!full()) return true;
    left_out_ = true;
    return better(row, kept_.front());
  }
  // Keeps `row`, then drops the worst while the rows without it are still all that are wanted.
  void keep(RankedChunk row) {
    if (tally_) tally_->add(row);
    kept_.push_back(std::move(row));
    std::push_heap(kept_.begin(), kept_.end(), better);
    while (kept_.size() > count_ || (tally_ && kept_.size() > 1 && decided_without_worst())) {
      std::pop_heap(kept_.begin(), kept_.end(), better);
      if (tally_) tally_->remove(kept_.back());
      kept_.pop_back();
      left_out_ = true;
    }
    recheck();
  }
  // Reads the note of `row` and its weight; false when the filter turns it away.
  Result<bool> read_note(RankedChunk& row) {
    const ChunkNotes::Note note = QV_TRY(quota_->chunk_notes->note(db_, note_st_, row.chunk_id));
    row.note = note.number;
    row.weight = note.weight;
    return note.number >= 0;
  }
  bool decided_without_worst() {
    const RankedChunk& worst = kept_.front();
    // The next worst is the worse of the top's children.
    const RankedChunk& next = kept_.size() == 2 || better(kept_[2], kept_[1]) ? kept_[1] : kept_[2];
    tally_->remove(worst);
    const bool decided = tally_->decide(next);
    tally_->add(worst);
    return decided;
  }

  // Whether passing over the rows of the phrases that `can_skip` adds pays for the new statement,
  // which seeks through the hit list of every phrase it names (the ones left and the whole
  // query's) to the row reached. A title of badge links is an OR of some forty phrases, each
  // skippable one a little after the last: restarting for every one made such a search spend
  // more on starting statements than on its rows. A range that starts needs a statement anyway.
  bool worth_restarting(std::size_t can_skip) const {
    const auto& order = shape_.order;
    if (!reading_ || cutoff_.rows.size() != order.size()) return true;
    std::int64_t passed_over = 0;
    for (std::size_t i = skipped_; i < can_skip; ++i) passed_over += cutoff_.rows[order[i]];
    const auto named = static_cast<std::int64_t>(2 * order.size() - can_skip);
    return passed_over >= RESTART_ROWS_PER_PHRASE * named;
  }

  // Reads the rest of the range holding the phrases not skipped and none seeded, on a statement
  // of the pass's own; none when no phrase is left.
  Status read_on() {
    if (!own_) own_ = QV_TRY(db_.prepare_cached(PASS_SQL));
    own_->reset();
    std::string_view text = query_.text();
    cutoff_.first_phrase = 0;
    if (skipped_ > 0 || !shape_.seeded.empty()) {
      std::vector<bool> chosen(shape_.order.size(), true);
      for (std::size_t i = 0; i < skipped_; ++i) chosen[shape_.order[i]] = false;
      auto narrowed = query_.holding(chosen, shape_.seeded);
      if (!narrowed) {
        read_all_ = true;
        return {};
      }
      narrowed_ = std::move(*narrowed);
      cutoff_.first_phrase = narrowed_.first_ranked;
      text = narrowed_.text;
    }
    QV_TRY_VOID(bind_pass(*own_, text, &cutoff_, last_row_, upto_));
    reading_ = &*own_;
    return {};
  }

  sqlite::Connection& db_;
  const OrQuery& query_;
  std::size_t count_;
  const NoteQuota* quota_;
  std::optional<NoteTally> tally_;  // with a quota: the notes of the rows kept
  std::optional<sqlite::Statement> note_st_;  // with a quota: what reads a row's note
  Bm25Cutoff cutoff_;
  PassShape shape_;
  std::vector<RankedChunk> kept_;
  bool full_ = false;  // see full()
  bool left_out_ = false;
  std::int64_t last_row_ = BEFORE_EVERY_ROW;
  std::int64_t upto_ = LAST_ROW;
  std::size_t skipped_ = 0;  // phrases, commonest first, whose rows alone cannot rank
  double narrowed_at_ = std::numeric_limits<double>::quiet_NaN();
  OrQuery::Holding narrowed_;
  std::optional<sqlite::Statement> own_;
  sqlite::Statement* reading_ = nullptr;
  bool read_all_ = false;  // no phrase is left that a row of the range could rank by
};

// The rows wanted of those holding the rarest phrases, when ranking them first is worth it (see
// SEED_WHEN_COMMONEST) and they are all that are wanted of those rows. No row ranking worse than
// the worst of them can be among the rows wanted of all, and the pass need read none of them
// again. A phrase repeated in the query holds its rows once, and the rarest phrases often hold
// the same few rows (a title's own words, found in its page alone): while those chosen hold too
// few rows, the next rarest is added.
struct Seeded {
  BestChunks best;            // best first
  std::vector<bool> phrases;  // by first phrase: those whose rows were ranked
  double rank() const { return best.chunks.back().rank; }
};
Result<std::optional<Seeded>> seeded_rows(Index& index, const OrQuery& query, const Bm25Cutoff& figures,
                                          const std::vector<std::size_t>& order, const Wanted& wanted) {
  // The fewest rows that can be all that are wanted.
  const auto enough = static_cast<std::int64_t>(
      wanted.quota ? std::min(wanted.count, SEEDED_ROWS_PER_NOTE * wanted.quota->notes) : wanted.count);
  const std::size_t n = order.size();
  if (n < 2 || figures.rows.size() != n ||
      std::ranges::max(figures.rows) < static_cast<std::int64_t>(SEED_WHEN_COMMONEST) * enough) {
    return std::nullopt;
  }
  std::vector<bool> chosen(n, false);
  std::vector<bool> named(n, false);  // by first phrase
  std::int64_t rows = 0;              // at least the rows holding those chosen
  std::size_t next = n - 1;           // the next to choose, rarest first; never the commonest
  bool one_more = false;              // the rows of those chosen were not all that are wanted
  auto st = QV_TRY(index.db().prepare_cached(PASS_SQL));
  while (true) {
    for (; next > 0 && (rows < enough || one_more); --next) {
      one_more = false;
      const std::size_t phrase = order[next];
      chosen[phrase] = true;
      if (!named[query.same()[phrase]]) rows += figures.rows[phrase];
      named[query.same()[phrase]] = true;
    }
    if (rows < enough || one_more) return std::nullopt;
    Bm25Cutoff cutoff = figures_only(figures);
    const auto rows_holding = *query.holding(chosen);
    cutoff.first_phrase = rows_holding.first_ranked;
    Pass seeding(index.db(), query, wanted, std::move(cutoff));
    st.reset();
    QV_TRY_VOID(bind_pass(st, rows_holding.text, &seeding.cutoff(), BEFORE_EVERY_ROW, LAST_ROW));
    seeding.read(st);
    while (QV_TRY(seeding.next())) QV_TRY_VOID(seeding.narrow());
    const bool full = seeding.full();
    BestChunks best = std::move(seeding).finish();
    if (full) return Seeded{std::move(best), std::move(named)};
    rows = static_cast<std::int64_t>(best.chunks.size());
    one_more = true;
  }
}

// The full-text index's structure record: FTS5 writes it anew (its cookie counted up) with every
// change to the index, so two read transactions that read the same record read the same index.
Result<std::string> fts_structure(sqlite::Connection& db) {
  auto st = QV_TRY(db.prepare_cached("SELECT block FROM chunks_fts_data WHERE id = 10"));
  if (!QV_TRY(st.step())) return std::string();
  return std::string(QV_TRY(st.get<sqlite::Blob>(0)).bytes());
}

// The rowid ranges a split pass reads, (bound[i], bound[i + 1]], handed out in order to whichever
// thread is free: a few words' rows bunch in some documents, and so in some ranges.
class Pieces {
 public:
  Pieces(std::int64_t from, std::int64_t to, std::size_t pieces) {
    const std::int64_t step = (to - from) / static_cast<std::int64_t>(pieces);
    for (std::size_t i = 0; i < pieces; ++i) bounds_.push_back(from + step * static_cast<std::int64_t>(i));
    bounds_.push_back(LAST_ROW);
  }
  std::int64_t after(std::size_t piece) const { return bounds_[piece]; }
  std::int64_t upto(std::size_t piece) const { return bounds_[piece + 1]; }
  // Takes the next piece nobody has; false when none is left. The first is the caller's own.
  bool take(std::size_t& piece) {
    piece = next_.fetch_add(1);
    return piece + 1 < bounds_.size();
  }

 private:
  std::vector<std::int64_t> bounds_;
  std::atomic<std::size_t> next_{1};
};

Status read_piece(Pass& pass, const Pieces& pieces, std::size_t piece) {
  QV_TRY_VOID(pass.start(pieces.after(piece), pieces.upto(piece)));
  while (QV_TRY(pass.next())) QV_TRY_VOID(pass.narrow());
  return {};
}

// What one of the index's readers found of a split pass: the best of the pieces it took.
struct ReaderShare {
  std::vector<std::size_t> taken;  // in rising order
  Result<BestChunks> best = BestChunks{.every_match = true};
};

// The best of `first` and the pieces `more` gives after it, read in one pass on `db` with the
// figures and shape the search's first row gave. Pieces must come in rising order: of two rows
// that rank the same, the one read first is kept.
template <typename More>
Result<BestChunks> read_pieces(sqlite::Connection& db, Pieces& pieces, std::size_t first, More&& more,
                               const OrQuery& query, const Wanted& wanted, const Bm25Cutoff& figures,
                               const PassShape& shape) {
  Pass pass(db, query, wanted, figures_only(figures), shape);
  std::size_t piece = first;
  do {
    QV_TRY_VOID(read_piece(pass, pieces, piece));
  } while (more(piece));
  return std::move(pass).finish();
}

// Reads pieces on `reader` as they come free, in a read transaction that must read the same index
// as the search (`structure`): one that began after a write had landed fails, and the search
// reads its pieces again.
void read_share(sqlite::Connection& reader, const std::string& structure, Pieces& pieces, const OrQuery& query,
                const Wanted& wanted, const Bm25Cutoff& figures, const PassShape& shape, ReaderShare& share) {
  std::size_t piece = 0;
  if (!pieces.take(piece)) return;
  share.taken.push_back(piece);
  share.best = [&]() -> Result<BestChunks> {
    auto snapshot = QV_TRY(Transaction::begin(reader, Transaction::Mode::deferred));
    if (QV_TRY(fts_structure(reader)) != structure) return fail(CoreError::sqlite("the index changed"));
    const auto next = [&](std::size_t& p) {
      if (!pieces.take(p)) return false;
      share.taken.push_back(p);
      return true;
    };
    auto best = QV_TRY(read_pieces(reader, pieces, piece, next, query, wanted, figures, shape));
    QV_TRY_VOID(snapshot.commit());
    return best;
  }();
}

}  // namespace

// The rows holding each phrase searched, kept for an unchanged index: counting them steps through
// a phrase's whole hit list, and the common words whose lists are long come back in query after
// query. Never kept inside a write transaction.
struct PhraseRows {
  IndexState read_at;
  std::unordered_map<std::string, std::int64_t> holding;  // by the phrase, quoted
};

namespace {

// Phrases kept at most; past it the counts start again.
constexpr std::size_t KEPT_PHRASES = 4096;

// Whether the counts of this state of the index can be kept and taken: within the search's read
// transaction, whose snapshot the state names, and outside a write.
Result<std::optional<IndexState>> phrase_rows_state(Index& index, const OrQuery& query) {
  if (query.phrases() == 0 || index.db().autocommit() || index.db().writing()) return std::nullopt;
  return QV_TRY(index.state());
}

// Per phrase, its rows as kept for `now`, -1 for those not kept; none when no count is kept.
std::vector<std::int64_t> kept_phrase_rows(const Index& index, const IndexState& now, const OrQuery& query) {
  const auto& kept = index.phrase_rows;
  if (!kept || kept->read_at != now) return {};
  std::vector<std::int64_t> rows(query.phrases(), -1);
  bool any = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (const auto it = kept->holding.find(std::string(query.phrase(i))); it != kept->holding.end()) {
      rows[i] = it->second;
      any = true;
    }
  }
  return any ? rows : std::vector<std::int64_t>{};
}

void keep_phrase_rows(Index& index, const IndexState& now, const OrQuery& query, const std::vector<std::int64_t>& rows) {
  auto& kept = index.phrase_rows;
  if (!kept || kept->read_at != now || kept->holding.size() + rows.size() > KEPT_PHRASES) {
    kept = std::make_shared<PhraseRows>(PhraseRows{now, {}});
  }
  for (std::size_t i = 0; i < rows.size() && i < query.phrases(); ++i) kept->holding.emplace(query.phrase(i), rows[i]);
}

// How many threads read a pass: enough to share out its commonest phrase's rows once for each
// phrase, as many as the index has readers for, and one when the search's own transaction may
// hold writes the readers could not see. Every part's statement seeks through the hit list of
// each phrase, and a reader starts without the rank its rows must beat, while the rows of a pass
// of several phrases mostly go by pruned: a title pasted as a query read faster alone.
std::size_t threads_for(Index& index, const Bm25Cutoff& figures, const PassSplit& split) {
  if (figures.rows.empty() || index.db().writing()) return 1;
  const std::int64_t rows = std::ranges::max(figures.rows);
  const auto phrases = static_cast<std::int64_t>(figures.rows.size());
  const auto wanted = static_cast<std::size_t>(rows / (std::max<std::int64_t>(split.rows_per_part, 1) * phrases));
  const std::size_t threads = std::clamp<std::size_t>(wanted, 1, std::min(split.parts, scan_crew_size() + 1));
  while (index.readers.size() + 1 < threads) {
    auto reader = open_reader(index.db());
    if (!reader) break;  // fewer threads: a reader that can't open costs only time
    index.readers.push_back(std::move(*reader));
  }
  return std::min(threads, index.readers.size() + 1);
}

}  // namespace

Result<BestChunks> best_chunks(Index& index, std::string_view fts_query, std::size_t count, const PassSplit& split,
                               RankedRows rows, const NoteQuota* quota) {
  if (count == 0 || (rows.only && rows.only->empty())) return BestChunks{.every_match = count > 0};
  OrQuery query(fts_query);
  std::optional<double> weight_ceiling;
  const Wanted wanted{count, quota, &weight_ceiling};
  // The kept rows' hits are kept with them, for their snippets: found again by FTS5, they cost a
  // seek through every phrase's hit list per row quoted.
  Pass pass(index.db(), query, wanted,
            {.same = query.same(),
             .repeats_left_out = query.phrases() > 0,
             .quote = true,
             .only = rows.only,
             .except = rows.except});
  // The phrases' rows that earlier searches counted on this state of the index are not counted again.
  const std::optional<IndexState> counted_at = QV_TRY(phrase_rows_state(index, query));
  if (counted_at) pass.cutoff().rows = kept_phrase_rows(index, *counted_at, query);
  // The first statement stays on its row to the end, which keeps the search in one read
  // transaction: the other statements rank with the figures (IDF, mean size) the first one found.
  auto all = QV_TRY(index.db().prepare_cached(PASS_SQL));
  QV_TRY_VOID(bind_pass(all, query.text(), &pass.cutoff(), BEFORE_EVERY_ROW, LAST_ROW));
  pass.read(all);
  std::optional<Bm25Cutoff> figures;
  PassShape shape;
  std::string structure;
  std::optional<Pieces> pieces;
  std::vector<ReaderShare> shares;
  // Last: the readers are done before what they read goes away.
  std::optional<ScanJob> job;
  while (QV_TRY(pass.next())) {
    if (figures || pass.cutoff().idf.empty()) {
      QV_TRY_VOID(pass.narrow());
      continue;
    }
    figures = pass.cutoff();
    if (counted_at) keep_phrase_rows(index, *counted_at, query, figures->rows);
    // A quota's notes need its weight ceiling, unless the rows holding the phrases are too few.
    const auto& held = figures->rows;
    if (quota && (held.empty() || std::accumulate(held.begin(), held.end(), std::int64_t{0}) >=
                                      static_cast<std::int64_t>(quota->notes))) {
      weight_ceiling = QV_TRY(quota->weight_ceiling());
      pass.recheck();
    }
    if (query.phrases() > 1 && figures->rows.size() == query.phrases()) {
      shape.order = commonest_first(*figures);
      shape.more_than_count = std::ranges::max(figures->rows) > static_cast<std::int64_t>(count);
      if (auto found = QV_TRY(seeded_rows(index, query, *figures, shape.order, wanted))) {
        // Pruning at "no better than" the next double up passes over exactly the rows worse
        // than the worst seeded one.
        shape.beat = std::nextafter(found->rank(), std::numeric_limits<double>::infinity());
        shape.seeded = std::move(found->phrases);
        pass.take(std::move(found->best));
      }
    }
    pass.set_shape(shape);
    const std::size_t threads = threads_for(index, *figures, split);
    const std::int64_t from = pass.last_row();
    std::int64_t to = from;
    if (threads > 1) {
      auto st = QV_TRY(index.db().prepare_cached("SELECT max(rowid) FROM chunks"));
      if (QV_TRY(st.step())) to = QV_TRY(st.get<std::optional<std::int64_t>>(0)).value_or(from);
    }
    const std::size_t piece_count = threads * PIECES_PER_THREAD;
    if (threads < 2 || to - from < static_cast<std::int64_t>(piece_count)) {
      // A pass holding the rarest phrases' best rows reads on without them.
      QV_TRY_VOID(shape.seeded.empty() ? pass.narrow() : pass.start(from, LAST_ROW));
      continue;
    }
    structure = QV_TRY(fts_structure(index.db()));
    pieces.emplace(from, to, piece_count);
    shares.resize(threads - 1);
    job.emplace(shares.size(), [&](std::size_t i) {
      read_share(index.readers[i], structure, *pieces, query, wanted, *figures, shape, shares[i]);
    });
    QV_TRY_VOID(pass.start(pieces->after(0), pieces->upto(0)));
  }
  if (!pieces) return std::move(pass).finish();
  for (std::size_t piece = 0; pieces->take(piece);) QV_TRY_VOID(read_piece(pass, *pieces, piece));
  job->wait();
  // A reader that failed, or read another state of the index, leaves its pieces to be read again
  // here, in a pass of their own.
  for (ReaderShare& share : shares) {
    if (share.best) continue;
    std::size_t at = 0;
    const auto next = [&](std::size_t& p) { return ++at < share.taken.size() && (p = share.taken[at], true); };
    share.best = read_pieces(index.db(), *pieces, share.taken.front(), next, query, wanted, *figures, shape);
  }
  BestChunks best = std::move(pass).finish();
  for (ReaderShare& share : shares) {
    if (!share.best) return fail(std::move(share.best).error());
    best.every_match = best.every_match && share.best->every_match;
    std::ranges::move(share.best->chunks, std::back_inserter(best.chunks));
  }
  std::ranges::sort(best.chunks, better);
  if (const std::size_t kept = wanted_rows(best.chunks, wanted); kept < best.chunks.size()) {
    best.chunks.resize(kept);
    best.every_match = false;
  }
  return best;
}

}  // namespace qv::index
