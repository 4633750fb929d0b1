// The stored vectors of a cortex: chunk vectors (one per content key, in `embeddings`) and term
// vectors (in `terms`), the operations of the embedding pass that find, store and prune them, the
// reset when the embedding model changes, and the in-memory copy of the chunk vectors that the
// vector search reads (the index handle's vector cache, kept in step with the handle's own
// writes and reloaded when another connection commits).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/index/index.h"

namespace qv::index {

// The stored chunk vectors as parallel lists, one row per chunk, ascending by chunk id when
// loaded (rows appended by a store stand at the end). Shared by reference count: a search keeps
// the matrix it started with while the handle replaces or patches its own (copy on write).
struct VectorCache {
  std::int64_t data_version = 0;
  std::vector<std::int64_t> chunk_ids;
  std::vector<std::int64_t> note_rowids;
  std::vector<float> values;  // `dimension` floats per row
  std::size_t dimension = 0;  // 0 while empty

  std::size_t rows() const { return chunk_ids.size(); }
  std::span<const float> row(std::size_t i) const { return {values.data() + i * dimension, dimension}; }
  // Appends a row; the first row fixes the dimension, a vector of another length is left out.
  void append(std::int64_t chunk_id, std::int64_t note_rowid, std::span<const float> vector);
  // Removes the rows for which `drop(chunk id, note rowid)` holds; the others keep their order.
  template <typename Pred>
  void remove_if(Pred drop);
};
using VectorMatrix = VectorCache;

// The handle's vector cache when it is current (same PRAGMA data_version), else a freshly
// loaded one that replaces it. A failed load leaves the entry as it was.
Result<std::shared_ptr<const VectorCache>> current_vector_cache(Index& index);

// After a note was removed: drops the rows of its note rowid (or the whole cache in a batch).
void forget_note_vectors(Index& index, std::int64_t note_rowid);
// After a note was re-indexed: drops the rows of the replaced note rowids and appends the
// stored vectors of the note now at `path` (or drops the whole cache in a batch, or on error).
void refresh_note_vectors(Index& index, std::span<const std::int64_t> replaced_rowids, std::string_view path);

// The embedding pass.
// Keys unkeyed and per-chunk-keyed chunks, then deletes vectors no chunk uses; returns how many.
Result<std::int64_t> prune_embeddings(Index& index);
// The next chunks after `after` (by chunk id), up to `limit`, whose key has no stored vector,
// one per key; each with its embedding text: heading path, two line feeds, text.
Result<std::vector<std::pair<std::int64_t, std::string>>> chunks_without_vectors(Index& index,
                                                                                 std::optional<std::int64_t> after,
                                                                                 std::size_t limit);
// Stores each vector under its chunk's key; returns how many were stored. Chunks gone or without
// a key store nothing. The vector cache gets every chunk sharing a stored key.
Result<std::size_t> store_chunk_vectors(Index& index, std::span<const std::pair<std::int64_t, std::vector<float>>> vectors);
Result<std::vector<std::string>> terms_without_vectors(Index& index);
Status store_term_vectors(Index& index, std::span<const std::pair<std::string, std::vector<float>>> vectors);
// When the stored model differs from `model_id` (or none is stored): deletes every vector,
// re-keys every chunk under the new model and records it. Returns whether it did.
Result<bool> reset_embeddings_for_model(Index& index, std::string_view model_id);

template <typename Pred>
void VectorCache::remove_if(Pred drop) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < rows(); ++i) {
    if (drop(chunk_ids[i], note_rowids[i])) continue;
    if (out != i) {
      chunk_ids[out] = chunk_ids[i];
      note_rowids[out] = note_rowids[i];
      std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(i * dimension), dimension,
                  values.begin() + static_cast<std::ptrdiff_t>(out * dimension));
    }
    ++out;
  }
  chunk_ids.resize(out);
  note_rowids.resize(out);
  values.resize(out * dimension);
}

}  // namespace qv::index
