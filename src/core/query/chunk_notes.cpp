#include "core/query/chunk_notes.h"

#include <utility>

#include <fmt/format.h>

#include "core/index/records.h"

namespace qv::index {

struct KeptChunkNotes {
  IndexState read_at;
  std::string condition;
  std::string day;  // date('now') as it was read
  std::shared_ptr<ChunkNotes> notes;
};

namespace {

// Chunks kept at most (some 60 bytes each); past it a new table starts.
constexpr std::size_t KEPT_CHUNKS = 32768;

Result<std::string> today(sqlite::Connection& db) {
  auto st = QV_TRY(db.prepare_cached("SELECT date('now')"));
  if (!QV_TRY(st.step())) return fail(CoreError::sqlite("date('now') returned no row"));
  return st.get<std::string>(0);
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

}  // namespace qv::index
