#include "core/query/chunk_notes.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/index/records.h"

namespace qv::index {

struct KeptChunkNotes {
  IndexState read_at;
  std::string condition;
  std::string day;  // date('now') as it was read
  std::shared_ptr<const ChunkNotes> notes;
};

namespace {

Result<std::string> today(sqlite::Connection& db) {
  auto st = QV_TRY(db.prepare_cached("SELECT date('now')"));
  if (!QV_TRY(st.step())) return fail(CoreError::sqlite("date('now') returned no row"));
  return st.get<std::string>(0);
}

}  // namespace

Result<ChunkNotes> ChunkNotes::read(sqlite::Connection& db, std::string_view condition) {
  ChunkNotes table;
  // From the index on the chunks' notes, in their order: far smaller than the chunks table itself.
  auto chunks_st = QV_TRY(db.prepare("SELECT note_id, chunk_id FROM chunks ORDER BY note_id"));
  std::vector<std::string> ids;
  std::vector<std::pair<std::int64_t, std::int32_t>> chunks;  // chunk id, note
  while (QV_TRY(chunks_st.step())) {
    std::string note = QV_TRY(chunks_st.get<std::string>(0));
    if (ids.empty() || ids.back() != note) ids.push_back(std::move(note));
    chunks.emplace_back(QV_TRY(chunks_st.get<std::int64_t>(1)), static_cast<std::int32_t>(ids.size() - 1));
  }
  std::unordered_map<std::string_view, std::int32_t> numbers;
  for (std::size_t i = 0; i < ids.size(); ++i) numbers.emplace(ids[i], static_cast<std::int32_t>(i));
  table.weight_.resize(ids.size());
  auto notes_st = QV_TRY(db.prepare(fmt::format("SELECT n.id, {} FROM notes n WHERE {}", EFFECTIVE_STATUS, condition)));
  while (QV_TRY(notes_st.step())) {
    const auto it = numbers.find(QV_TRY(notes_st.get<std::string>(0)));
    if (it == numbers.end()) continue;
    table.weight_[static_cast<std::size_t>(it->second)] =
        status_weight(QV_TRY(notes_st.get<std::optional<std::string>>(1)));
  }
  std::ranges::sort(chunks);
  for (const auto& [chunk, note] : chunks) {
    if (!table.note_.empty() && table.note_.back() == note) {
      table.last_.back() = chunk;
      continue;
    }
    table.first_.push_back(chunk);
    table.last_.push_back(chunk);
    table.note_.push_back(note);
  }
  return table;
}

std::int32_t ChunkNotes::note(std::int64_t chunk_id) const {
  const auto after = std::ranges::upper_bound(first_, chunk_id);
  if (after == first_.begin()) return -1;
  const auto run = static_cast<std::size_t>(after - first_.begin() - 1);
  return chunk_id <= last_[run] ? note_[run] : -1;
}

Result<std::shared_ptr<const ChunkNotes>> chunk_notes(Index& index, std::string_view condition) {
  const bool keep = !index.db().writing();
  const IndexState now = QV_TRY(index.state());
  std::string day = QV_TRY(today(index.db()));
  if (const auto& kept = index.chunk_notes;
      keep && kept && kept->read_at == now && kept->condition == condition && kept->day == day) {
    return kept->notes;
  }
  auto notes = std::make_shared<const ChunkNotes>(QV_TRY(ChunkNotes::read(index.db(), condition)));
  if (keep) {
    index.chunk_notes =
        std::make_shared<const KeptChunkNotes>(KeptChunkNotes{now, std::string(condition), std::move(day), notes});
  }
  return notes;
}

}  // namespace qv::index
