// Content keys of stored vectors and the blob form of vectors.
//
// A chunk's vector is stored once per content key, made from the embedding model's identifier,
// the chunk's heading path and its text: chunks with the same content share one vector, a note
// indexed again finds the vectors of its unchanged chunks, and a model change changes every key.
// Blobs are the vector's 32-bit floats, 4 bytes each, little-endian, no header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/sqlite.h"

namespace qv::index {

// SHA-256 of model id, one 0 byte, heading path, "\n\n", text; the first 16 bytes as 32
// lower-case hexadecimal digits.
std::string vector_key(std::string_view model_id, std::string_view heading_path, std::string_view text);

// The stored form of a vector.
std::string vector_blob(std::span<const float> vector);
// A stored blob read back as floats (a trailing partial float is ignored).
std::vector<float> blob_floats(std::string_view blob);

// Gives chunks their content key under `model_id`, inside the caller's transaction. With
// `only_unkeyed` only chunks without a key or with a per-chunk "chunk:" key are keyed, and a
// vector stored under the old key is copied to the new one. Returns the number of chunks read.
Result<std::size_t> assign_vector_keys(sqlite::Connection& db, std::string_view model_id, bool only_unkeyed);

}  // namespace qv::index
