/*
 * Derives content-based keys for chunk embeddings, converts vectors to and from raw float bytes,
 * and rewrites the keys stored in `chunks`. Chunks with the same model, heading path and text get
 * the same key and so share one row of `embeddings`. Changing how the key is built cuts chunks off
 * from vectors stored under the old keys.
 */
#include "core/index/vector_keys.h"

#include <bit>
#include <cstring>
#include <optional>

#include "base/hash.h"

namespace qv::index {

static_assert(std::endian::native == std::endian::little, "vector blobs are written in host order");

std::string vector_key(std::string_view model_id, std::string_view heading_path, std::string_view text) {
  std::string input;
  input.reserve(model_id.size() + heading_path.size() + text.size() + 3);
  input.append(model_id);
  // The separators keep neighbouring parts from running together: "ab" + "c" and "a" + "bc" hash
  // differently.
  input.push_back('\0');
  input.append(heading_path);
  input.append("\n\n");
  input.append(text);
  return core::sha256_hex(input).substr(0, 32);
}

std::string vector_blob(std::span<const float> vector) {
  std::string blob(vector.size() * sizeof(float), '\0');
  if (!vector.empty()) std::memcpy(blob.data(), vector.data(), blob.size());
  return blob;
}

std::vector<float> blob_floats(std::string_view blob) {
  // The division rounds down: a 10-byte blob gives two floats and its last two bytes are ignored.
  std::vector<float> out(blob.size() / sizeof(float));
  if (!out.empty()) std::memcpy(out.data(), blob.data(), out.size() * sizeof(float));
  return out;
}

Result<std::size_t> assign_vector_keys(sqlite::Connection& db, std::string_view model_id, bool only_unkeyed) {
  struct Row {
    std::int64_t chunk_id;
    std::string key;
    std::optional<std::string> old_key;
  };
  // Collected first because updating `chunks` while a SELECT on it is still stepping could change
  // which rows it returns.
  std::vector<Row> rows;
  {
    // All rows are read and keyed before anything is written.
    auto st = QV_TRY(db.prepare_cached(
        only_unkeyed ? "SELECT chunk_id, heading_path, text, vector_key FROM chunks\n"
                       "         WHERE vector_key IS NULL OR vector_key LIKE 'chunk:%'"
                     : "SELECT chunk_id, heading_path, text, vector_key FROM chunks"));
    while (QV_TRY(st.step())) {
      const auto id = QV_TRY(st.get<std::int64_t>(0));
      const auto heading = QV_TRY(st.get<std::string>(1));
      const auto text = QV_TRY(st.get<std::string>(2));
      auto old = QV_TRY(st.get<std::optional<std::string>>(3));
      rows.push_back({id, vector_key(model_id, heading, text), std::move(old)});
    }
  }
  for (const auto& row : rows) {
    // Carries a vector stored under the old key over to the new one, so it need not be computed
    // again. If the new key already has a row, as with duplicate chunks, that row stays; a null
    // old key has nothing to copy.
    if (only_unkeyed && row.old_key) {
      QV_TRY(db.execute_cached("INSERT OR IGNORE INTO embeddings (key, vector)\n"
                               "         SELECT ?2, vector FROM embeddings WHERE key = ?1",
                               *row.old_key, row.key));
    }
    QV_TRY(db.execute_cached("UPDATE chunks SET vector_key = ?2 WHERE chunk_id = ?1", row.chunk_id, row.key));
  }
  // Counts the rows given a key, including those whose key came out unchanged.
  return rows.size();
}

}  // namespace qv::index
