// Mirroring one note file into the index: its notes row, chunks with their full-text rows,
// links, tags, aliases, asset references and terms, replaced all at once inside a savepoint
// (a failure keeps the previous version whole), skipped when the text is byte for byte the one
// already indexed. Afterwards the vector cache and the graph cache are patched.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/index/index.h"

namespace qv::index {

// Indexes the note at cortex-relative `path` with its whole text. True when its rows were
// replaced, false when its stored content hash already equals the text's.
Result<bool> index_note(Index& index, std::string_view path, std::string_view content);

// The id of a note without a front-matter id: "p_" and the first 20 hex digits of the SHA-256
// of its path (so renaming such a file gives it a new id).
std::string path_note_id(std::string_view path);

}  // namespace qv::index
