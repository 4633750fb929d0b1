#include "core/query/vector_search.h"

#include <algorithm>
#include <atomic>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/embed/embedder.h"
#include "core/index/vector_store.h"
#include "core/query/scan_crew.h"

namespace qv::index {

namespace {

constexpr double NOTE_BLEND = 0.7;
constexpr double CHUNK_BLEND = 1 - NOTE_BLEND;  // 0.30000000000000004, as the stored rankings were made
// The least matrix (in floats, 8 MB) worth sharing out between threads.
constexpr std::size_t SPLIT_FROM_VALUES = std::size_t{2} << 20;
// A split matrix is scored in parts of about this many floats (1 MB), each taken by whichever
// thread comes free: a thread slowed down, or the keyword pass's parts that the crew takes first,
// then hold up the end by one short part, not by an eighth of the matrix.
constexpr std::size_t SCAN_VALUES_PER_PART = std::size_t{1} << 18;

}  // namespace

// The rowids of the notes a filter allows, with what they were read for: the filter, and the
// index as it stood (the rewrite that can renumber rows drops the entry).
struct AllowedNotes {
  std::string condition;
  std::optional<std::string> folder_pattern;
  std::shared_ptr<const NoteIdSet> note_ids;
  IndexState read_at;
  std::vector<std::int64_t> rowids;  // sorted

  bool same_filter(const SearchFilter& filter) const {
    const bool same_ids = note_ids && filter.note_ids ? *note_ids == *filter.note_ids : note_ids == filter.note_ids;
    return condition == filter.condition && folder_pattern == filter.folder_pattern && same_ids;
  }
};

namespace {

// The notes the filter allows, as kept for this filter and state of the index; none when they are
// not. Never inside a write transaction, whose changes to the notes may yet roll back.
std::shared_ptr<const AllowedNotes> kept_allowed_notes(Index& index, const SearchFilter& filter) {
  if (index.db().writing()) return nullptr;
  const auto now = index.state();
  const auto& kept = index.allowed_notes;
  return now && kept && kept->read_at == *now && kept->same_filter(filter) ? kept : nullptr;
}

// The notes the filter allows. Reading them is a scan of the notes table (3 ms on 10,000 notes),
// and a hybrid search of an unchanged index mostly asks with the filter of the last: that answer
// is kept.
Result<std::shared_ptr<const AllowedNotes>> allowed_notes(Index& index, const SearchFilter& filter) {
  if (auto kept = kept_allowed_notes(index, filter)) return kept;
  const IndexState now = QV_TRY(index.state());
  auto read = std::make_shared<AllowedNotes>(AllowedNotes{filter.condition, filter.folder_pattern, filter.note_ids,
                                                         now, QV_TRY(kept_ids(index, filter, "SELECT n.rowid FROM notes n"))});
  if (!index.db().writing()) index.allowed_notes = read;
  return read;
}

// The place among `allowed` (sorted rowids) of the note of each row of the matrix, rows asked in
// rising order; none when the note is not there. A note's chunks mostly lie side by side in the
// matrix, and the notes mostly in rising rowid order, so each run of a note's rows is looked up
// once, and `next_` (just after the last note found, or where the last one would have been)
// mostly answers without a search.
class AllowedWalk {
 public:
  AllowedWalk(const std::vector<std::int64_t>& allowed, const VectorCache& matrix)
      : allowed_(allowed), note_rowids_(matrix.note_rowids) {}

  std::optional<std::size_t> place_of_row(std::size_t row) {
    const std::int64_t rowid = note_rowids_[row];
    if (!run_ || rowid != run_rowid_) {
      run_ = true;
      run_rowid_ = rowid;
      run_place_ = place(rowid);
    }
    return run_place_;
  }

 private:
  std::optional<std::size_t> place(std::int64_t rowid) {
    const bool after_last = next_ == 0 || allowed_[next_ - 1] < rowid;
    if (after_last && (next_ == allowed_.size() || rowid < allowed_[next_])) return std::nullopt;
    if (after_last && allowed_[next_] == rowid) return next_++;
    next_ = static_cast<std::size_t>(std::ranges::lower_bound(allowed_, rowid) - allowed_.begin());
    if (next_ == allowed_.size() || allowed_[next_] != rowid) return std::nullopt;
    return next_++;
  }

  const std::vector<std::int64_t>& allowed_;
  const std::vector<std::int64_t>& note_rowids_;
  std::size_t next_ = 0;
  bool run_ = false;  // a run has been looked up
  std::int64_t run_rowid_ = 0;
  std::optional<std::size_t> run_place_;
};

struct NoteSum {
  double sum = 0;
  std::size_t count = 0;
  std::size_t hit = SIZE_MAX;  // its hit among those read, once one is
};

struct Scored {
  float sim;
  std::uint32_t place;  // of its note among the allowed
  std::int64_t chunk_id;
};

}  // namespace

// Where a vector search scores and ranks the chunks: its lists take about 30 bytes a chunk, and
// memory freshly mapped for them cost a search a page fault per 4 KB, so the index keeps them for
// the next search.
struct VectorRanking {
  std::vector<float> sims;        // by row of the matrix
  std::vector<NoteSum> per_note;  // by the note's place among the allowed
  std::vector<Scored> best;       // at most the limit once ranked, in no order
  double mean = 0;
  double spread = 0;  // best - mean
};

struct VectorScan::State {
  std::shared_ptr<const VectorCache> matrix;  // none when nothing can be scored
  // Read by the caller while the threads score; by the threads too when it was kept before they
  // started (`only_allowed`).
  std::shared_ptr<const AllowedNotes> allowed;
  bool only_allowed = false;  // only the rows of the allowed notes are scored
  std::size_t limit = 0;
  std::vector<float> query;
  std::shared_ptr<VectorRanking> ranking;
  std::size_t parts = 1;
  std::atomic<std::size_t> parts_left = 0;
  // The chunks are ranked by the thread that scores the last part when the allowed notes were
  // known from the start, while the caller goes on with the keyword search; else by hits().
  bool ranked = false;
  std::atomic<bool> caller_waiting = false;  // hits() has been called
  // Last, so that its parts are done before what they read and write goes away.
  std::optional<ScanJob> job;

  void score(std::size_t part) {
    std::vector<float>& sims = ranking->sims;
    const std::size_t from = sims.size() * part / parts, to = sims.size() * (part + 1) / parts;
    if (!only_allowed) {
      for (std::size_t i = from; i < to; ++i) sims[i] = dot(query, matrix->row(i));
      return;
    }
    AllowedWalk walk(allowed->rowids, *matrix);
    for (std::size_t i = from; i < to; ++i) {
      if (walk.place_of_row(i)) sims[i] = dot(query, matrix->row(i));
    }
    // The last part done sees what every part wrote (acquire-release). A caller already waiting
    // ranks them itself, rather than be woken only after.
    if (parts_left.fetch_sub(1, std::memory_order_acq_rel) == 1 && !caller_waiting.load(std::memory_order_relaxed)) {
      rank();
    }
  }

  void rank() {
    ranked = true;
    VectorRanking& r = *ranking;
    const std::vector<float>& sims = r.sims;
    r.per_note.assign(allowed->rowids.size(), {});
    std::vector<Scored>& scored = r.best;
    scored.clear();
    double sum = 0;
    double best = -std::numeric_limits<double>::infinity();
    AllowedWalk walk(allowed->rowids, *matrix);
    for (std::size_t i = 0; i < sims.size(); ++i) {
      const auto place = walk.place_of_row(i);
      if (!place) continue;
      NoteSum& run = r.per_note[*place];
      const float sim = sims[i];
      scored.push_back({sim, static_cast<std::uint32_t>(*place), matrix->chunk_ids[i]});
      sum += sim;
      best = std::max(best, static_cast<double>(sim));
      run.sum += sim;
      ++run.count;
    }
    if (scored.empty()) return;
    r.mean = sum / static_cast<double>(scored.size());
    r.spread = best - r.mean;

    // A chunk of a note that matches as a whole ranks above a lone close chunk of a note that does not.
    for (Scored& s : scored) {
      const NoteSum& note = r.per_note[s.place];
      s.sim = static_cast<float>(note.sum * NOTE_BLEND / static_cast<double>(note.count) + s.sim * CHUNK_BLEND);
    }
    const std::size_t keep = std::min(limit, scored.size());
    std::nth_element(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep) - 1, scored.end(),
                     [](const Scored& a, const Scored& b) { return std::strong_order(a.sim, b.sim) > 0; });
    scored.resize(keep);
  }
};

VectorScan::VectorScan(std::unique_ptr<State> state) : state_(std::move(state)) {}
VectorScan::VectorScan(VectorScan&&) noexcept = default;
VectorScan& VectorScan::operator=(VectorScan&&) noexcept = default;
VectorScan::~VectorScan() = default;

Result<VectorScan> VectorScan::start(Index& index, const SearchFilter& filter, std::span<const float> query_vector,
                                     std::size_t limit) {
  auto state = std::make_unique<State>();
  state->limit = limit;
  auto matrix = QV_TRY(current_vector_cache(index));
  if (matrix->rows() == 0 || matrix->dimension != query_vector.size()) return VectorScan(std::move(state));
  state->query.assign(query_vector.begin(), query_vector.end());
  state->ranking = index.vector_ranking ? std::move(index.vector_ranking) : std::make_shared<VectorRanking>();
  state->ranking->sims.resize(matrix->rows());
  state->matrix = std::move(matrix);
  // A large matrix is read from memory several times faster by a few threads than by one, and a
  // row's dot product is the same whichever thread computes it. A small one is scored in hits().
  // When the notes the filter allows are kept from an earlier search, only their rows are scored:
  // a folder's notes are a part of the matrix. Otherwise every row is, so that the threads start
  // before those notes are read; the rows of other notes (mostly none or few) are left out after.
  state->allowed = kept_allowed_notes(index, filter);
  state->only_allowed = state->allowed != nullptr;
  const std::size_t values = state->matrix->values.size();
  if (values >= SPLIT_FROM_VALUES) state->parts = (values + SCAN_VALUES_PER_PART - 1) / SCAN_VALUES_PER_PART;
  state->parts_left = state->parts;
  if (state->parts > 1) state->job.emplace(state->parts, [s = state.get()](std::size_t part) { s->score(part); });
  if (!state->allowed) state->allowed = QV_TRY(allowed_notes(index, filter));
  return VectorScan(std::move(state));
}

Result<std::vector<SearchHit>> VectorScan::hits(Index& index) {
  if (!state_->matrix) return std::vector<SearchHit>{};
  state_->caller_waiting = true;
  if (state_->job) state_->job->wait();
  else state_->score(0);
  if (!state_->ranked) state_->rank();
  VectorRanking& ranked = *state_->ranking;
  // Given back for the next search once this one has read what it needs.
  struct GiveBack {
    Index& index;
    std::shared_ptr<VectorRanking>& ranking;
    ~GiveBack() { index.vector_ranking = std::move(ranking); }
  } give_back{index, state_->ranking};
  if (ranked.best.empty()) return std::vector<SearchHit>{};

  auto st = QV_TRY(index.db().prepare_cached(fmt::format(
      "SELECT n.id, n.path, n.title, n.folder, {} AS status, c.heading_path, c.chunk_id "
      "FROM chunks c JOIN notes n ON n.id = c.note_id WHERE c.chunk_id = ?1",
      EFFECTIVE_STATUS)));
  // Each note keeps its best chunk, the first of equal ones: a chunk that cannot beat the one
  // already read for its note (the same status weight times a similarity no higher) is not read.
  std::vector<SearchHit> hits;
  hits.reserve(ranked.best.size());
  for (const Scored& s : ranked.best) {
    NoteSum& note = ranked.per_note[s.place];
    const bool taken = note.hit != SIZE_MAX;
    if (taken) {
      const SearchHit& kept = hits[note.hit];
      if (!(kept.breakdown.boost * static_cast<double>(s.sim) > kept.score)) continue;
    }
    st.reset();
    QV_TRY_VOID(st.bind(s.chunk_id));
    if (!QV_TRY(st.step())) continue;  // the chunk went away since the matrix was read
    SearchHit hit = QV_TRY(semantic_hit_from_row(st, s.sim, ranked.spread, ranked.mean));
    if (taken) {
      hits[note.hit] = std::move(hit);
    } else {
      note.hit = hits.size();
      hits.push_back(std::move(hit));
    }
  }
  return best_hit_per_note(std::move(hits));
}

}  // namespace qv::index
