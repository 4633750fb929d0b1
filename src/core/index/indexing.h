// Mirroring one note file into the index: its notes row, chunks with their full-text rows,
// links, tags, aliases, asset references and terms, replaced all at once inside a savepoint
// (a failure keeps the previous version whole), skipped when the text is byte for byte the one
// already indexed. Afterwards the vector cache and the graph cache are patched.
//
// The work is split in two: the analysis of the text (pure, so a sync runs it on several
// threads) and the writing of the rows (on the index, under the index lock).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/numbering.h"
#include "core/access.h"
#include "core/index/fts_tokens.h"
#include "core/index/index.h"
#include "core/note/chunk.h"
#include "core/note/note_meta.h"

namespace qv::index {

// Everything index_note writes for one note, computed from its path and text alone.
struct AnalysedNote {
  std::string path;
  std::string hash;  // SHA-256 of the text, lower-case hex
  std::string id;
  Folder folder = Folder::user;
  NoteMeta meta;
  std::optional<std::string> status;
  std::optional<std::string> review_due;
  std::string stem_key;
  std::string title_key;
  std::vector<std::string> link_keys;  // the lookup key of each of meta.links
  std::vector<chunk::Chunk> chunks;
  std::vector<std::string> vector_keys;  // one per chunk, under the model the analysis was given
  std::vector<std::string> assets;
  std::vector<std::string> terms;  // distinct, in no particular order
  std::optional<std::string> frontmatter_problem;  // why its front matter gave no keys, when it did not read
  // The words of its full-text rows, when they were made ahead (prepare_fts_tokens).
  struct FtsTokens {
    TextTokens title;
    std::vector<TextTokens> texts;     // one per chunk
    std::vector<TextTokens> headings;  // one per chunk
  };
  std::optional<FtsTokens> fts_tokens;
};

// The content hash of a note's text.
std::string content_hash(std::string_view content);
// The stored content hash of the note at `path`, or none.
Result<std::optional<std::string>> stored_hash(Index& index, std::string_view path);
// The analysis of a note at cortex-relative `path`, its chunks keyed for the embedding model
// `model_id` (the stored one; empty when none is stored). Pure; safe on any thread.
AnalysedNote analyse_note(std::string_view path, std::string_view content, std::string_view model_id);
// Makes the words of the note's full-text rows with `tokenizer`, for the writer to hand to FTS5
// (see fts_tokens.h). A failure leaves them to be made as the rows are written.
void prepare_fts_tokens(AnalysedNote& note, DocumentTokenizer& tokenizer);

// What a batch of writes in one transaction carries from note to note. FTS5 flushes its
// pending index at every savepoint, so the full-text rows of a batch are held back and written
// together at its end (flush_fts), before the commit; and the full-text rows of the notes it
// replaces are deleted together at its start (clear_fts), not one note at a time, each of which
// would leave a small segment to be merged. A held row points into its analysed note, which the
// caller keeps until the rows are flushed. The new terms of the written notes wait for the end
// too, and go in sorted: the terms table is keyed by the term, and one note's words land all
// over it, where a batch's in order touch each of its pages once.
struct BatchWrites {
  struct FtsRow {
    std::int64_t chunk_id;
    const AnalysedNote* note;
    std::size_t chunk;  // index into note->chunks
  };
  std::vector<FtsRow> fts_rows;               // rows of notes written, not yet in chunks_fts
  // Terms already in the table, inserted in this transaction or an earlier committed one, or
  // held for it: the numbers in known_terms of those not inserted yet (flush_fts inserts them).
  core::Numbering known_terms{4096};
  std::vector<std::uint32_t> new_terms;
  // The ids of the notes whose full-text rows clear_fts deleted, and of the notes written since:
  // a cleared note that keeps its rows (its replacement failed) gets its full-text rows back.
  std::vector<std::string> cleared;
  std::vector<std::string> written;
  // Whether each note is written inside a savepoint of its own, so that a failing note is undone
  // alone and the batch goes on. Without (each savepoint journals every page its note touches),
  // a failing note leaves part of its rows in the transaction, which must then be rolled back.
  bool note_savepoints = true;
  // Whether FTS5 leaves its segments unmerged while the batch writes them (see
  // suspend_fts_merges).
  bool defer_merges = false;
  // Whether the secondary indexes are left out (see drop_secondary_indexes) until the sync's end.
  // Replacing a note looks through two of them, so the first note that replaces rows makes them.
  bool without_secondary_indexes = false;
  // Whether flush_fts leaves the new terms in new_terms for the caller, who inserts those of
  // every batch at once (see insert_held_terms).
  bool hold_terms = false;
};

// FTS5 merges segments as it writes them out. A full sync writes a segment or two per batch,
// and merging them as they come costs it a tenth of its writing while leaving about as many
// segments at the end as it found; so its batches write without merging, and the merges come
// later, a little with each write, as FTS5 does. `suspend_fts_merges` turns merging off for the
// rest of the transaction and answers the setting to give back to `resume_fts_merges`, which
// writes out the rows FTS5 still holds (unmerged) and puts the setting back, before the commit:
// the setting is a row of the index, so other connections never see it changed, and a rollback
// takes the change back with the rest.
Result<std::int64_t> suspend_fts_merges(Index& index);
Status resume_fts_merges(Index& index, std::int64_t automerge);

// Rewrites the full-text index as one segment (FTS5's 'optimize'), in a transaction of its own.
// A cold sync leaves a segment or two per batch, and a cortex that is read far more than written
// keeps them: every search then walks each of them for each word, and each hit's snippet seeks
// them all again (ten segments made a search of common words half as slow again).
Status merge_fts_segments(sqlite::Connection& db);
// Deletes, in one statement, the full-text rows of every note that writing `notes` will replace
// (by path or by id; not those whose text is unchanged) and of the notes at `removed`.
Status clear_fts(Index& index, std::span<const AnalysedNote* const> notes, std::span<const std::string> removed,
                 BatchWrites& batch);
Status flush_fts(Index& index, BatchWrites& batch);

// A cold sync holds the new terms of all its batches and inserts them once, in order, at its
// end: batch after batch, their words landed all over the terms table and every commit wrote
// most of its pages again. Until then the index says that terms are held ("terms_held" in
// meta); an index that still says so when it is opened lost them with its process, and gets
// them back from its notes' files (refill_held_terms). Nothing reads the table until the
// embedding worker gives its terms their vectors, so the sync can leave the insert to another
// connection after it returns.
Status hold_terms(Index& index);
Status insert_held_terms(sqlite::Connection& db, std::vector<std::string> terms);
Status refill_held_terms(sqlite::Connection& db, const std::optional<std::filesystem::path>& root);

// Writes a note analysed under the stored embedding model (see index_note); inside a batch
// transaction with its BatchWrites. A failure leaves the transaction as it was before the note,
// unless the batch writes its notes without savepoints.
Result<bool> write_note(Index& index, const AnalysedNote& note, BatchWrites* batch = nullptr);

// Indexes the note at cortex-relative `path` with its whole text. True when its rows were
// replaced, false when its stored content hash already equals the text's.
Result<bool> index_note(Index& index, std::string_view path, std::string_view content);

// The id of a note without a front-matter id: "p_" and the first 20 hex digits of the SHA-256
// of its path (so renaming such a file gives it a new id).
std::string path_note_id(std::string_view path);

}  // namespace qv::index
