/*
 * Reads and writes chunk vectors and term vectors in the database and keeps the handle's in-memory
 * matrix in step with them. Searches take the matrix from current_vector_cache, which reloads it
 * when there is none or when the data version differs. That version does not move for commits of
 * the handle's own connection, so a write here that alters a chunk's vector must patch or drop the
 * matrix itself. Patching goes through own_cache and happens after the database work; inside a
 * batch the matrix is dropped instead.
 */
#include "core/index/vector_store.h"

#include <algorithm>
#include <unordered_set>

#include "core/index/schema.h"
#include "core/index/vector_keys.h"

namespace qv::index {

namespace {

// The handle's cache, made private first when a search still shares it.
VectorCache& own_cache(Index& index) {
  // Needs a cache to be present: the callers test for one first. The copy replaces only the
  // handle's pointer, so a search holding the old matrix goes on reading unchanged rows.
  if (index.vector_cache.use_count() > 1) index.vector_cache = std::make_shared<VectorCache>(*index.vector_cache);
  return *index.vector_cache;
}

// Appends to `fresh` one row for each chunk with the same key as `chunk_id`. A chunk that is gone
// or has a NULL key matches nothing, because the comparison with NULL never holds.
Result<std::int64_t> rows_sharing_key(Index& index, std::int64_t chunk_id, std::span<const float> vector,
                                      VectorCache& fresh) {
  auto st = QV_TRY(index.db().prepare_cached(
      "SELECT c.chunk_id, n.rowid FROM chunks c JOIN notes n ON n.id = c.note_id\n"
      "                 WHERE c.vector_key = (SELECT vector_key FROM chunks WHERE chunk_id = ?1)"));
  QV_TRY_VOID(st.bind(chunk_id));
  std::int64_t n = 0;
  while (QV_TRY(st.step())) {
    fresh.append(QV_TRY(st.get<std::int64_t>(0)), QV_TRY(st.get<std::int64_t>(1)), vector);
    ++n;
  }
  return n;
}

}  // namespace

void VectorCache::append(std::int64_t chunk_id, std::int64_t note_rowid, std::span<const float> vector) {
  // An empty first row would get a chunk id but no floats while the dimension stayed 0. After a
  // following row of 3 floats, row(1) would start at float 3, though its values begin at 0.
  if (vector.empty()) return;
  if (dimension == 0) dimension = vector.size();
  if (vector.size() != dimension) return;
  chunk_ids.push_back(chunk_id);
  note_rowids.push_back(note_rowid);
  values.insert(values.end(), vector.begin(), vector.end());
}

Result<std::shared_ptr<const VectorCache>> current_vector_cache(Index& index) {
  // Read before the rows: a commit by another connection in between leaves the matrix with the
  // older number, so the next call loads again. Read afterwards, the new number could hide old
  // rows.
  const std::int64_t version = QV_TRY(index.data_version());
  if (index.vector_cache && index.vector_cache->data_version == version) return index.vector_cache;
  auto fresh = std::make_shared<VectorCache>();
  fresh->data_version = version;
  auto st = QV_TRY(index.db().prepare_cached(
      "SELECT v.chunk_id, n.rowid, v.vector FROM chunk_vectors v\n"
      "             JOIN chunks c ON c.chunk_id = v.chunk_id\n"
      "             JOIN notes n ON n.id = c.note_id\n"
      "             ORDER BY v.chunk_id"));
  while (QV_TRY(st.step())) {
    if (st.is_null(2)) continue;
    const auto blob = st.get<sqlite::Blob>(2);
    if (!blob) continue;  // a value that is not a blob counts as no values
    fresh->append(QV_TRY(st.get<std::int64_t>(0)), QV_TRY(st.get<std::int64_t>(1)), blob_floats(blob->bytes()));
  }
  index.vector_cache = fresh;
  return std::shared_ptr<const VectorCache>(std::move(fresh));
}

void forget_note_vectors(Index& index, std::int64_t note_rowid) {
  if (!index.vector_cache) return;
  // With the entry gone, the next current_vector_cache call loads the matrix afresh.
  if (index.in_batch()) {
    index.vector_cache.reset();
    return;
  }
  own_cache(index).remove_if([&](std::int64_t, std::int64_t rowid) { return rowid == note_rowid; });
}

void refresh_note_vectors(Index& index, std::span<const std::int64_t> replaced_rowids, std::string_view path) {
  if (!index.vector_cache) return;
  if (index.in_batch()) {
    index.vector_cache.reset();
    return;
  }
  VectorCache& cache = own_cache(index);
  // Old rows go before new ones are appended; the other way round, a new note that has one of the
  // replaced rowids would lose the rows just added.
  cache.remove_if([&](std::int64_t, std::int64_t rowid) {
    return std::find(replaced_rowids.begin(), replaced_rowids.end(), rowid) != replaced_rowids.end();
  });
  // The lambda gives QV_TRY a Status to return into, since the function itself returns nothing.
  auto appended = [&]() -> Status {
    // Chunks whose key has no vector yet fall out in the join; store_chunk_vectors adds their rows
    // later.
    auto st = QV_TRY(index.db().prepare_cached(
        "SELECT c.chunk_id, n.rowid, e.vector FROM notes n\n"
        "                 JOIN chunks c ON c.note_id = n.id\n"
        "                 JOIN embeddings e ON e.key = c.vector_key\n"
        "                 WHERE n.path = ?1 ORDER BY c.chunk_id"));
    QV_TRY_VOID(st.bind(path));
    while (QV_TRY(st.step())) {
      const auto blob = QV_TRY(st.get<sqlite::Blob>(2));
      cache.append(QV_TRY(st.get<std::int64_t>(0)), QV_TRY(st.get<std::int64_t>(1)), blob_floats(blob.bytes()));
    }
    return {};
  }();
  // A failure midway leaves the old rows gone and only some of the new ones in, under a version
  // that still matches, so the matrix would pass for complete.
  if (!appended) index.vector_cache.reset();
}

Result<std::int64_t> prune_embeddings(Index& index) {
  auto& db = index.db();
  const auto model = QV_TRY(stored_model_id(db));
  auto tx = QV_TRY(Transaction::begin(index, Transaction::Mode::deferred));
  // Keys are settled before the delete, in the same transaction: a vector under an old key is
  // first copied to the new one, and the old entry then counts as unused.
  QV_TRY(assign_vector_keys(db, model.value_or(""), true));
  // NOT EXISTS also works while some chunks have a NULL key; with NOT IN, a single NULL in the
  // list would keep every row.
  const std::int64_t deleted = QV_TRY(db.execute(
      "DELETE FROM embeddings WHERE NOT EXISTS\n"
      "                 (SELECT 1 FROM chunks WHERE vector_key = embeddings.key)"));
  QV_TRY_VOID(tx.commit());
  return deleted;
}

Result<std::vector<std::pair<std::int64_t, std::string>>> chunks_without_vectors(Index& index,
                                                                                 std::optional<std::int64_t> after,
                                                                                 std::size_t limit) {
  // The MIN runs over all chunks, not just those after `after`. If chunks 4 and 9 share a key
  // without a vector, only 4 is returned, and a next call with `after` = 4 does not bring up 9.
  auto st = QV_TRY(index.db().prepare_cached(
      "SELECT c.chunk_id, c.heading_path, c.text FROM chunks c\n"
      "             LEFT JOIN embeddings e ON e.key = c.vector_key\n"
      "             WHERE e.key IS NULL AND c.vector_key IS NOT NULL AND c.chunk_id > ?2\n"
      "               AND c.chunk_id = (SELECT MIN(chunk_id) FROM chunks WHERE vector_key = c.vector_key)\n"
      "             ORDER BY c.chunk_id LIMIT ?1"));
  // The limit is capped because a size past INT64_MAX would turn negative, which SQLite reads as
  // no limit. Without `after`, the smallest integer lets the paging start at the first chunk.
  QV_TRY_VOID(st.bind(static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)),
                      after.value_or(std::numeric_limits<std::int64_t>::min())));
  std::vector<std::pair<std::int64_t, std::string>> out;
  while (QV_TRY(st.step())) {
    const auto id = QV_TRY(st.get<std::int64_t>(0));
    std::string text = QV_TRY(st.get<std::string>(1));
    // The same separator as in the content key, so the key covers just the text that is embedded.
    text.append("\n\n");
    text.append(QV_TRY(st.get<std::string>(2)));
    out.emplace_back(id, std::move(text));
  }
  return out;
}

Result<std::size_t> store_chunk_vectors(Index& index,
                                        std::span<const std::pair<std::int64_t, std::vector<float>>> vectors) {
  // Positions in `vectors` whose insert changed a row; only these reach the cache.
  std::vector<std::size_t> stored;
  {
    auto tx = QV_TRY(Transaction::begin(index, Transaction::Mode::deferred));
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      const auto& [chunk_id, vector] = vectors[i];
      const std::string blob = vector_blob(vector);
      const auto changed = QV_TRY(index.db().execute_cached(
          "INSERT OR REPLACE INTO embeddings (key, vector)\n"
          "                 SELECT vector_key, ?2 FROM chunks WHERE chunk_id = ?1 AND vector_key IS NOT NULL",
          chunk_id, sqlite::Blob{blob.data(), blob.size()}));
      if (changed > 0) stored.push_back(i);
    }
    QV_TRY_VOID(tx.commit());
  }
  // Reached only after the commit, so a failed transaction leaves the cache as it was.
  if (index.vector_cache) {
    if (index.in_batch()) {
      index.vector_cache.reset();
    } else {
      // The rows are gathered apart first, so the handle's matrix is not copied or altered until
      // every read has worked.
      VectorCache fresh;
      Status read;
      for (std::size_t i : stored) {
        auto n = rows_sharing_key(index, vectors[i].first, vectors[i].second, fresh);
        if (!n) {
          read = fail(std::move(n).error());
          break;
        }
      }
      if (!read) {
        // The vectors are already committed, so a failed read costs only the cache and the call
        // still reports success.
        index.vector_cache.reset();
      } else {
        VectorCache& cache = own_cache(index);
        const std::unordered_set<std::int64_t> renewed(fresh.chunk_ids.begin(), fresh.chunk_ids.end());
        // Rows the chunks had before are taken out first, or a chunk embedded again would stand in
        // the matrix twice.
        cache.remove_if([&](std::int64_t chunk_id, std::int64_t) { return renewed.contains(chunk_id); });
        for (std::size_t r = 0; r < fresh.rows(); ++r) cache.append(fresh.chunk_ids[r], fresh.note_rowids[r], fresh.row(r));
      }
    }
  }
  return stored.size();
}

Result<std::vector<std::string>> terms_without_vectors(Index& index) {
  auto st = QV_TRY(index.db().prepare_cached("SELECT term FROM terms WHERE vector IS NULL ORDER BY term"));
  std::vector<std::string> out;
  while (QV_TRY(st.step())) out.push_back(QV_TRY(st.get<std::string>(0)));
  return out;
}

Status store_term_vectors(Index& index, std::span<const std::pair<std::string, std::vector<float>>> vectors) {
  auto tx = QV_TRY(Transaction::begin(index, Transaction::Mode::deferred));
  // A term no longer in the table updates nothing and is passed over without an error.
  for (const auto& [term, vector] : vectors) {
    const std::string blob = vector_blob(vector);
    QV_TRY(index.db().execute_cached("UPDATE terms SET vector = ?2 WHERE term = ?1", term,
                                     sqlite::Blob{blob.data(), blob.size()}));
  }
  QV_TRY_VOID(tx.commit());
  index.term_cache.reset();
  return {};
}

Result<bool> reset_embeddings_for_model(Index& index, std::string_view model_id) {
  auto& db = index.db();
  const auto stored = QV_TRY(stored_model_id(db));
  if (stored && *stored == model_id) return false;
  // Deleting, re-keying and recording the model share one transaction, so the new identifier is
  // never stored beside the old model's vectors, and after a failure the next call still sees a
  // difference.
  auto tx = QV_TRY(Transaction::begin(index, Transaction::Mode::deferred));
  QV_TRY(db.execute("DELETE FROM embeddings"));
  QV_TRY(assign_vector_keys(db, model_id, false));
  QV_TRY(db.execute("UPDATE terms SET vector = NULL"));
  QV_TRY(db.execute("INSERT OR REPLACE INTO meta(key, value) VALUES ('embedding_model', ?1) ", model_id));
  QV_TRY_VOID(tx.commit());
  // This connection's own commit does not change its data version, so the old model's matrix would
  // still look current.
  index.vector_cache.reset();
  index.term_cache.reset();
  return true;
}

}  // namespace qv::index
