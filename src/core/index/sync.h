// Keeping the index in step with the note files, which are the truth: the full sync walks the
// cortex, re-indexes files whose stamp (modified time, size) changed, in batches of up to 500
// per transaction, and removes the rows of notes whose files are gone; the one-path sync
// re-reads or removes a single note after a note operation; the many-path sync does the same for
// the notes of a watcher batch, a transaction per batch of notes. All wake the embedding worker.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/index/index.h"
#include "core/index/reads.h"

namespace qv {
class Cortex;

// Told how far a full sync has come: how many of the note files it listed it has been through,
// once the listing is done and after each committed batch. Answering false stops the sync there;
// what it committed stays, and it removes nothing.
using SyncProgress = std::function<bool(std::size_t done, std::size_t total)>;

namespace index {

// Files younger than this get no stamp, so the next full sync reads them again: a write landing
// within the same clock tick as the sync would otherwise hide behind an unchanged stamp.
inline constexpr std::int64_t SETTLE_NS = 2'000'000'000;
inline constexpr std::size_t SYNC_BATCH = 500;
// The first batch of a full sync, each following one twice the one before until SYNC_BATCH: the
// writer waits for the first batch's reading and analysis, and the analysis threads are a few
// times faster than it, so each batch is analysed before the one before it is written.
inline constexpr std::size_t SYNC_FIRST_BATCH = 32;
// Notes per transaction of the many-path sync, which takes the index lock per transaction: small
// enough that searches waiting for the lock are answered between two.
inline constexpr std::size_t PATHS_BATCH = 200;
// Threads that read and analyse the files of a batch.
inline constexpr std::size_t ANALYSIS_THREADS = 4;
// Bytes of note text per batch whose full-text words the analysis threads make ahead.
inline constexpr std::size_t TOKENIZED_PER_BATCH = 32u << 20;

// The note files of the cortex in walk order, and the folders the walk could not read
// (cortex-relative; "" for the root). `complete` is false when the walk failed somewhere it
// could not name, so that no vanished note may be concluded from the list.
struct NoteFiles {
  std::vector<std::string> paths;
  std::vector<std::string> unreadable_folders;
  bool complete = true;

  // Whether a stored path may be missing from `paths` only because its folder went unread.
  bool unread(std::string_view path) const;
};
NoteFiles note_files(const Cortex& cortex);

// One batch of the full sync, in one transaction: re-indexes the changed files (unreadable or
// failing files are skipped and keep their rows) and stamps those modified before `cutoff_ns`.
Status index_files(Index& index, const Cortex& cortex, std::span<const std::string> paths, const FileStamps& stored,
                   std::int64_t cutoff_ns);
// Every path in batches of SYNC_BATCH (after a few smaller ones, so that writing starts soon,
// the remainder among them), the next batch read and analysed while one is
// written; each committed batch is checkpointed in the background, and the rest of the log after
// it returns (`Index::log_trim`). The first failing batch ends it. `progress` (when set) is told
// the paths gone through after each batch, and may stop it there: false when it stopped.
Result<bool> index_all(Index& index, const Cortex& cortex, std::span<const std::string> paths,
                       const FileStamps& stored, std::int64_t cutoff_ns, const SyncProgress& progress = {});
// Removes every path in one transaction.
Status remove_notes(Index& index, std::span<const std::string> paths);

}  // namespace index

// The full sync. Files that fail to read or index do not fail it; notes under folders that could
// not be read are never removed by it. `progress`, when set, follows it and may stop it.
Status sync(Cortex& cortex, const SyncProgress& progress = {});
// The one-path sync: a path without an "md" extension (any letter case) is ignored; an existing
// file is read and indexed, a missing one removed. Returns the read or index failure.
Status sync_path(Cortex& cortex, std::string_view path);
// The one-path sync of many paths, as they came in one watcher batch: the files are read and
// analysed without the index lock, and written PATHS_BATCH to a transaction, so searches are
// answered between transactions; settled files are stamped, as the full sync does. A single
// note goes through sync_path. The notes of vanished files are removed in the last transaction,
// with the notes at paths the index did not hold (up to PATHS_BATCH of them), so that a note
// renamed within `paths` is found at one of its paths at every commit, and at only one when they
// share the transaction. Returns the paths brought in step, in their order: indexed, found
// unchanged, removed, or ignored for want of an "md" extension. A file that cannot be read or
// indexed, or whose transaction fails, is left out and keeps its rows.
std::vector<std::string> sync_paths(Cortex& cortex, std::span<const std::string> paths);

}  // namespace qv
