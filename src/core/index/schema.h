// The layout of index.sqlite and its migrations.
//
// Rationale: everything the cortex knows beyond its files lives in one SQLite file: the notes'
// metadata, their chunks with an FTS5 table over them, links, tags, aliases, asset references,
// the term vocabulary, the file stamps a sync compares, embedding vectors stored once per
// content key, and a small key-value table (`meta`, also holding the embed lease). All but the
// vectors and the lease can be rebuilt from the note files. The layout carries a version in
// PRAGMA user_version; other programs (the desktop application) read the same tables, so
// names, column order and declarations are a shared file format:
//   1  the base tables (chunk_vectors as a plain per-chunk table)
//   2  aliases, backfilled from the note files
//   3  embeddings keyed by content; chunk_vectors becomes a view with INSTEAD OF triggers
//   4  asset references refilled from the note files
//   5  chunks_fts rebuilt with titles and tags in its heading column
//   6  tags re-read from the note files (a "#" in a link's destination or in raw HTML is no
//      longer a tag), and chunks_fts rebuilt with them
//   7  chunks_fts keeps no copy of its texts: it reads them from the view chunks_fts_rows over
//      chunks, notes and tags (with the SQL functions of fts_rows.h), and is rebuilt from it
// A file migrates forward only, all steps in one BEGIN IMMEDIATE transaction, so a crash or a
// failed step leaves the version it had; a file newer than this build is refused unchanged.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/sqlite.h"

namespace qv::index {

using Root = std::optional<std::filesystem::path>;

// Brings a writable connection to SUPPORTED_VERSION. The root (the cortex folder) is only needed
// by the steps that read note files; without one they find no files.
Status migrate(sqlite::Connection& db, const Root& root);

// The single steps, each inside migrate's transaction.
Status create_schema(sqlite::Connection& db);                   // 0 -> 1
Status fill_aliases(sqlite::Connection& db, const Root& root);  // 1 -> 2
Status add_embeddings_table(sqlite::Connection& db);            // 2 -> 3
Status refill_assets(sqlite::Connection& db, const Root& root); // 3 -> 4
Status rebuild_fts(sqlite::Connection& db);                     // 4 -> 5
Status reread_tags(sqlite::Connection& db, const Root& root);   // 5 -> 6
Status read_fts_texts_from_rows(sqlite::Connection& db);        // 6 -> 7

// Calls `refill` with the id, path and text of every indexed note whose file under `root` can be
// read as UTF-8 (none without a root); the first failure stops and is returned.
Status for_each_note_file(sqlite::Connection& db, const Root& root,
                          const std::function<Status(const std::string&, const std::string&, const std::string&)>& refill);

// How many bytes of full-text rows FTS5 holds in memory before it writes them out.
Status set_fts_pending_size(sqlite::Connection& db);

// The secondary indexes that a cold sync leaves out while it fills the tables (drop) and makes
// at its end (make: each one missing, in the caller's transaction or one of its own; nothing is
// written when none is).
// Opening a writable index makes them too, so that a sync killed before its end leaves nothing
// missing for long: the indexes themselves are the mark of a sync that did not finish.
Status drop_secondary_indexes(sqlite::Connection& db);
Status make_secondary_indexes(sqlite::Connection& db);

// meta `embedding_model`: the model whose vectors the index holds, or none.
Result<std::optional<std::string>> stored_model_id(sqlite::Connection& db);

// Inserts the aliases of the note at `path` in order (nothing when the path has no notes row);
// the first failure stops and is returned.
Status insert_aliases(sqlite::Connection& db, std::string_view path, std::span<const std::string> aliases);

}  // namespace qv::index
