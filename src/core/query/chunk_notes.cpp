#include "core/query/chunk_notes.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/index/records.h"

namespace qv::index {

struct WeightCeiling {
  IndexState read_at;
  double weight = 1;
};

struct KeptChunkNotes {
  IndexState read_at;
  std::string condition;
  std::string day;  // date('now') as it was read
  std::shared_ptr<ChunkNotes> notes;
};

namespace {

// Chunks kept at most (some 60 bytes each); past it a new table starts.
constexpr std::size_t KEPT_CHUNKS = 32768;

// Stored statuses a ceiling walks at most; an index of more is scanned.
constexpr std::size_t WALKED_STATUSES = 32;

Result<std::string> today(sqlite::Connection& db) {
  auto st = QV_TRY(db.prepare_cached("SELECT date('now')"));
  if (!QV_TRY(st.step())) return fail(CoreError::sqlite("date('now') returned no row"));
  return st.get<std::string>(0);
}

using StoredStatus = std::optional<std::string>;

// The distinct statuses stored (none among them when a note has no status), each found by a seek
// on the notes_status index; none while the index is missing (a cold sync makes it last) or when
// there are more than WALKED_STATUSES.
Result<std::optional<std::vector<StoredStatus>>> stored_statuses(sqlite::Connection& db) {
  auto indexed =
      QV_TRY(db.prepare_cached("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'notes_status'"));
  if (!QV_TRY(indexed.step())) return std::nullopt;
  auto walk = QV_TRY(db.prepare_cached(
      "WITH RECURSIVE s(status) AS (SELECT (SELECT min(status) FROM notes) UNION ALL "
      "SELECT (SELECT min(status) FROM notes WHERE status > s.status) FROM s WHERE s.status IS NOT NULL LIMIT ?1) "
      "SELECT status FROM s WHERE status IS NOT NULL"));
  QV_TRY_VOID(walk.bind(static_cast<std::int64_t>(WALKED_STATUSES + 1)));
  std::vector<StoredStatus> statuses;
  while (QV_TRY(walk.step())) statuses.push_back(QV_TRY(walk.get<std::string>(0)));
  if (statuses.size() > WALKED_STATUSES) return std::nullopt;
  auto none = QV_TRY(db.prepare_cached("SELECT 1 FROM notes WHERE status IS NULL LIMIT 1"));
  if (QV_TRY(none.step())) statuses.emplace_back();
  return statuses;
}

}  // namespace

ChunkNotes::ChunkNotes(std::string_view condition)
    : sql_(fmt::format("SELECT n.id, {} FROM chunks c CROSS JOIN notes n ON n.id = c.note_id "
                       "WHERE c.chunk_id = ?1 AND {}",
                       EFFECTIVE_STATUS, condition)) {}

Result<ChunkNotes::Note> ChunkNotes::note(sqlite::Connection& db, std::optional<sqlite::Statement>& st,
                                          std::int64_t chunk_id) {
  {
    std::lock_guard lock(mutex_);
    if (const auto it = chunks_.find(chunk_id); it != chunks_.end()) return it->second;
  }
  if (!st) st = QV_TRY(db.prepare_cached(sql_));
  st->reset();
  QV_TRY_VOID(st->bind_one(1, chunk_id));
  std::optional<std::pair<std::string, double>> found;
  if (QV_TRY(st->step())) {
    found.emplace(QV_TRY(st->get<std::string>(0)), status_weight(QV_TRY(st->get<std::optional<std::string>>(1))));
  }
  std::lock_guard lock(mutex_);
  Note note;
  if (found) {
    const auto [number, fresh] = notes_.try_emplace(std::move(found->first), static_cast<std::int32_t>(notes_.size()));
    note = {number->second, found->second};
  }
  chunks_.emplace(chunk_id, note);
  return note;
}

std::size_t ChunkNotes::chunks() const {
  std::lock_guard lock(mutex_);
  return chunks_.size();
}

Result<std::shared_ptr<ChunkNotes>> chunk_notes(Index& index, std::string_view condition) {
  // Within the search's read transaction, whose snapshot the state names.
  const bool keep = !index.db().autocommit() && !index.db().writing();
  const IndexState now = QV_TRY(index.state());
  std::string day = QV_TRY(today(index.db()));
  if (const auto& kept = index.chunk_notes; keep && kept && kept->read_at == now && kept->condition == condition &&
                                            kept->day == day && kept->notes->chunks() < KEPT_CHUNKS) {
    return kept->notes;
  }
  auto notes = std::make_shared<ChunkNotes>(condition);
  if (keep) {
    index.chunk_notes =
        std::make_shared<const KeptChunkNotes>(KeptChunkNotes{now, std::string(condition), std::move(day), notes});
  }
  return notes;
}

// A scan of the notes took a search 1 to 2 ms after every write on 10,000 notes. A note mostly
// weighs as its stored status says: for each stored status, a note that keeps it is sought on the
// index; only the notes of a status none keeps (facts all overdue for review) are read.
Result<double> weight_ceiling(Index& index) {
  auto& db = index.db();
  const bool keep = !db.writing();
  const IndexState now = QV_TRY(index.state());
  if (const auto& kept = index.weight_ceiling; keep && kept && kept->read_at == now) return kept->weight;
  double weight = 0;
  const auto weigh = [&weight](sqlite::Statement& st) -> Status {
    while (QV_TRY(st.step())) weight = std::max(weight, status_weight(QV_TRY(st.get<StoredStatus>(0))));
    return {};
  };
  if (const auto stored = QV_TRY(stored_statuses(db))) {
    auto kept_by_one = QV_TRY(db.prepare_cached(
        fmt::format("SELECT 1 FROM notes n WHERE n.status IS ?1 AND {} IS ?1 LIMIT 1", EFFECTIVE_STATUS)));
    auto as_weighed = QV_TRY(
        db.prepare_cached(fmt::format("SELECT DISTINCT {} FROM notes n WHERE n.status IS ?1", EFFECTIVE_STATUS)));
    for (const StoredStatus& status : *stored) {
      kept_by_one.reset();
      QV_TRY_VOID(kept_by_one.bind(status));
      if (QV_TRY(kept_by_one.step())) {
        weight = std::max(weight, status_weight(status));
        continue;
      }
      as_weighed.reset();
      QV_TRY_VOID(as_weighed.bind(status));
      QV_TRY_VOID(weigh(as_weighed));
    }
  } else {
    auto all = QV_TRY(db.prepare_cached(fmt::format("SELECT DISTINCT {} FROM notes n", EFFECTIVE_STATUS)));
    QV_TRY_VOID(weigh(all));
  }
  if (keep) index.weight_ceiling = std::make_shared<const WeightCeiling>(WeightCeiling{now, weight});
  return weight;
}

}  // namespace qv::index
