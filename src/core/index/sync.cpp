#include "core/index/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_set>

#include "base/clock.h"
#include "core/cortex.h"
#include "core/index/compact.h"
#include "core/index/indexing.h"
#include "core/index/list_rules.h"
#include "core/index/note_problems.h"
#include "core/index/schema.h"
#include "core/index/wal_checkpoint.h"
#include "core/index/writes.h"
#include "core/walk.h"

namespace qv {

namespace index {

bool NoteFiles::unread(std::string_view path) const {
  if (!complete) return true;
  for (const auto& folder : unreadable_folders) {
    if (folder.empty()) return true;
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') return true;
  }
  return false;
}

NoteFiles note_files(const Cortex& cortex) {
  NoteFiles out;
  core::VisibleWalk walk(cortex.root());
  // The walk reports a folder it cannot open right after that folder's own entry; an error
  // anywhere else cannot be tied to a folder.
  std::optional<std::string> just_entered;
  while (auto item = walk.next()) {
    if (!*item) {
      if (just_entered) {
        out.unreadable_folders.push_back(*just_entered);
      } else {
        out.complete = false;
      }
      just_entered.reset();
      continue;
    }
    const core::WalkEntry& entry = **item;
    just_entered.reset();
    if (entry.is_dir()) {
      if (auto rel = core::relative_path(cortex, entry.path)) just_entered = std::move(*rel);
      continue;
    }
    if (auto path = sync_note_path(cortex, entry)) out.paths.push_back(std::move(*path));
  }
  return out;
}

namespace {

// One file of a batch on its way into the index.
struct Pending {
  const std::string* path;
  std::optional<std::pair<std::int64_t, std::int64_t>> stamp;
  std::optional<AnalysedNote> note;  // none when its stamp is the stored one, or it is unreadable
  // The hash of its text when that was the stored one as it was read: it was not analysed.
  std::optional<std::string> unchanged;
  bool gone = false;                 // unreadable because it no longer exists
  std::optional<std::string> unread;  // why an existing file could not be read
  bool written = false;              // indexed, or found unchanged by its content hash
};

// The work of a batch: one entry per path, filled in by read_and_analyse.
std::vector<Pending> pending_files(std::span<const std::string> paths) {
  std::vector<Pending> work;
  work.reserve(paths.size());
  for (const auto& path : paths) work.push_back(Pending{&path});
  return work;
}

// Stamps, reads and analyses the files on a few threads: the analysis is pure and is most of
// the work of indexing a note, while the writes must go through the one connection in order.
// A file whose stamp is the stored one is not read. One whose text has the hash in `hashes` is
// not analysed: every note written through the tools has no stamp until a full sync, so an
// engine opening after a day of writes, or four engines taking over from a host at once, would
// analyse each of them again only to find its text unchanged. Whether the text is still the
// stored text is left to the write, which compares the content hashes in its transaction.
void read_and_analyse(const Cortex& cortex, std::string_view model, const FileStamps& stored,
                      const StoredHashes& hashes, std::vector<Pending>& work) {
  std::atomic<std::size_t> next{0};
  // The words of the full-text rows are made here too, up to a budget of text per batch: they
  // take a few times the room of their text until the batch is written.
  std::atomic<std::size_t> tokenized{0};
  auto run = [&] {
    std::optional<DocumentTokenizer> tokenizer;
    bool no_tokenizer = false;
    for (std::size_t i = next++; i < work.size(); i = next++) {
      Pending& p = work[i];
      p.stamp = cortex.file_stamp(*p.path);
      if (p.stamp) {
        const auto known = stored.find(*p.path);
        if (known != stored.end() && known->second == *p.stamp) continue;
      }
      if (const auto text = cortex.read_text(*p.path)) {
        if (const auto known = hashes.find(*p.path); known != hashes.end()) {
          if (std::string hash = content_hash(*text); hash == known->second) {
            p.unchanged = std::move(hash);
            continue;
          }
        }
        p.note = analyse_note(*p.path, *text, model);
        if (!no_tokenizer && (tokenized += text->size()) <= TOKENIZED_PER_BATCH) {
          if (!tokenizer) {
            auto opened = DocumentTokenizer::open();
            no_tokenizer = !opened;
            if (opened) tokenizer.emplace(std::move(*opened));
          }
          if (tokenizer) prepare_fts_tokens(*p.note, *tokenizer);
        }
      } else {
        p.gone = !cortex.exists(*p.path);
        if (!p.gone) p.unread = unread_reason(text.error());
      }
    }
  };
  const std::size_t threads =
      std::min<std::size_t>({ANALYSIS_THREADS, std::max(1u, std::thread::hardware_concurrency()), (work.size() + 15) / 16});
  std::vector<std::jthread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
}

// The embedding model the chunk keys are made for. Nothing but the opening of a cortex changes
// it, so it is read once per sync rather than per note.
Result<std::string> stored_model(Index& index) { return QV_TRY(stored_model_id(index.db())).value_or(""); }

// The cutoff of a sync started now: files modified after it get no stamp.
std::int64_t cutoff_now() {
  const auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(core::now().time_since_epoch()).count();
  return std::max<std::int64_t>(now_ns, 0) - SETTLE_NS;
}

Result<bool> no_notes(sqlite::Connection& db) {
  auto st = QV_TRY(db.prepare("SELECT 1 FROM notes LIMIT 1"));
  return !QV_TRY(st.step());
}

// One try at write_batch: false when a note failed while the batch wrote its notes without
// savepoints, and the transaction was rolled back.
Result<bool> try_batch(Index& index, std::vector<Pending>& work, std::int64_t cutoff_ns, BatchWrites& writes,
                       std::span<const std::string> removed) {
  // A batch of files whose stamps are the stored ones writes nothing, and waits for no write
  // lock; one whose text is the indexed text still stamps it.
  const bool writes_rows = removed.size() > 0 || std::any_of(work.begin(), work.end(), [](const Pending& p) {
    return p.note || p.unread || p.unchanged;
  });
  if (!writes_rows) return true;
  auto batch = QV_TRY(Batch::begin(index));
  std::vector<const AnalysedNote*> notes;
  for (const auto& p : work) {
    if (p.note) notes.push_back(&*p.note);
  }
  // A file read now is no longer one that could not be read; most batches have none such.
  const bool unread_known = QV_TRY(any_unread(index.db()));
  for (const auto& p : work) {
    if (p.unread) QV_TRY_VOID(record_unread(index.db(), *p.path, *p.unread));
    if ((p.note || p.unchanged) && unread_known) QV_TRY_VOID(forget_unread(index.db(), *p.path));
  }
  QV_TRY_VOID(clear_fts(index, notes, removed, writes));
  for (auto& p : work) {
    if (p.unchanged) {
      // Another process may have indexed another text of the file since it was read here: the
      // file changed after that read, so that text is the later one, and the change is followed
      // as every change is. The file keeps no stamp, and the next full sync reads it again.
      if (QV_TRY(stored_hash(index, *p.path)) != *p.unchanged) continue;
    } else if (!p.note) {
      continue;
    } else if (!write_note(index, *p.note, &writes)) {
      // Failing files are skipped: their previous rows stay and the batch goes on.
      if (!writes.note_savepoints) return false;
      continue;
    }
    p.written = true;
    if (p.stamp && p.stamp->first < cutoff_ns) QV_TRY(write_file_stamp(index, *p.path, p.stamp->first, p.stamp->second));
  }
  // Only a batch that writes full-text rows touches the setting: one that only stamps files
  // writes nothing else.
  std::optional<std::int64_t> automerge;
  if (writes.defer_merges && !writes.fts_rows.empty()) automerge = QV_TRY(suspend_fts_merges(index));
  QV_TRY_VOID(flush_fts(index, writes));
  for (const auto& path : removed) QV_TRY_VOID(remove_note(index, path));
  if (automerge) QV_TRY_VOID(resume_fts_merges(index, *automerge));
  QV_TRY_VOID(batch.commit());
  return true;
}

// Writes an analysed batch, and removes the notes at `removed`, in one transaction. `writes`
// may come from an earlier committed batch: the terms it knows were committed with that batch,
// and terms are never removed. The notes are written without a savepoint each, which would
// journal every page a note touches; should one fail, the batch is written again from its start
// with them, so that only the failing notes are left out.
Status write_batch(Index& index, std::vector<Pending>& work, std::int64_t cutoff_ns, BatchWrites& writes,
                   std::span<const std::string> removed = {}) {
  // A rolled-back try takes back the secondary indexes it made, too.
  const bool without_secondary_indexes = writes.without_secondary_indexes;
  writes.note_savepoints = false;
  auto whole = try_batch(index, work, cutoff_ns, writes, removed);
  writes.note_savepoints = true;
  if (!whole) return fail(std::move(whole).error());
  if (*whole) return {};
  // The terms it took as known may have been rolled back with the batch.
  writes = BatchWrites{.defer_merges = writes.defer_merges,
                       .without_secondary_indexes = without_secondary_indexes,
                       .hold_terms = writes.hold_terms};
  for (auto& p : work) p.written = false;
  QV_TRY(try_batch(index, work, cutoff_ns, writes, removed));
  return {};
}

// Where each batch of `count` paths ends: batches of `first`, twice that and so on while they are
// smaller than `size` and more than `size` paths are left after them, with the remainder put
// among them by its size; then batches of `size`, so that the last is a full one. Each batch is
// analysed while the one before it is written: a remainder of a few paths after the largest
// small batch left the analysis of the first full one nothing to overlap but that short write,
// and the writer waited 30 ms for it, its longest wait of a cold sync.
std::vector<std::size_t> batch_ends(std::size_t count, std::size_t size, std::size_t first) {
  std::vector<std::size_t> sizes;
  std::size_t ramped = 0;
  for (std::size_t step = first; step < size && count - ramped > size + step; step *= 2) {
    sizes.push_back(step);
    ramped += step;
  }
  if (const std::size_t rest = (count - ramped) % size; rest != 0)
    sizes.insert(std::upper_bound(sizes.begin(), sizes.end(), rest), rest);
  std::vector<std::size_t> ends;
  std::size_t end = 0;
  for (const std::size_t n : sizes) ends.push_back(end += n);
  while (end < count) ends.push_back(end += size);
  return ends;
}

// The analysed batches of at most `size` paths, handed to `write` in order (`last` set for the
// final one). The first batches ramp up from `first` paths (`size` for none such), the
// remainder among them, so that the last is a full one: up to `size` paths a caller puts last
// share one transaction. Batch k+1 is stamped, read and analysed while batch k is written; the
// same task frees batch k-1, whose many small allocations would otherwise
// be given back on the writer's thread. The first failing write ends it with its error; a write
// that answers false stops it there (and it answers false).
using BatchWriter = std::function<Result<bool>(std::vector<Pending>& work, bool last)>;
Result<bool> pipeline(const Cortex& cortex, std::span<const std::string> paths, std::size_t size, std::size_t first,
                      const std::string& model, const FileStamps& stored, const StoredHashes& hashes,
                      const BatchWriter& write) {
  using Work = std::unique_ptr<std::vector<Pending>>;
  auto start = [&](std::size_t from, std::size_t to, Work written) {
    auto work = std::make_unique<std::vector<Pending>>(pending_files(paths.subspan(from, to - from)));
    auto* w = work.get();
    auto done = std::async(std::launch::async, [&cortex, &model, &stored, &hashes, w,
                                                written = std::move(written)]() mutable {
      written.reset();
      read_and_analyse(cortex, model, stored, hashes, *w);
    });
    return std::pair{std::move(work), std::move(done)};
  };
  if (paths.empty()) return true;
  const std::vector<std::size_t> ends = batch_ends(paths.size(), size, first);
  auto current = start(0, ends[0], nullptr);
  Work written;
  for (std::size_t b = 0;; ++b) {
    current.second.wait();
    const bool last = b + 1 == ends.size();
    std::optional<std::pair<Work, std::future<void>>> next;
    if (!last) next = start(ends[b], ends[b + 1], std::move(written));
    if (!QV_TRY(write(*current.first, last))) return false;
    if (last) break;
    written = std::move(current.first);
    current = std::move(*next);
  }
  return true;
}

}  // namespace

Status index_files(Index& index, const Cortex& cortex, std::span<const std::string> paths, const FileStamps& stored,
                   std::int64_t cutoff_ns) {
  const std::string model = QV_TRY(stored_model(index));
  auto work = pending_files(paths);
  read_and_analyse(cortex, model, stored, StoredHashes{}, work);
  BatchWrites writes;
  return write_batch(index, work, cutoff_ns, writes);
}

Result<bool> index_all(Index& index, const Cortex& cortex, std::span<const std::string> paths,
                       const FileStamps& stored, std::int64_t cutoff_ns, const SyncProgress& progress) {
  if (paths.empty()) return true;
  // A full sync writes far more than the log's usual checkpoint size: its batches are copied to
  // the database file in the background as they commit, and the rest after the end, while the
  // index is already read and written again.
  BackgroundCheckpoint checkpoint(index.db());
  SyncCache cache(index);
  const std::string model = QV_TRY(stored_model(index));
  const StoredHashes hashes = QV_TRY(unstamped_hashes(index));
  BatchWrites writes{.defer_merges = true};
  // Into an index that holds no note yet, the secondary indexes are made once at the end. Should
  // the process die before that, the next opening of the index makes them.
  // Its terms too are inserted at its end, those of every batch at once.
  if (QV_TRY(no_notes(index.db()))) {
    QV_TRY_VOID(drop_secondary_indexes(index.db()));
    QV_TRY_VOID(hold_terms(index));
    writes.without_secondary_indexes = true;
    writes.hold_terms = true;
  }
  std::vector<std::string> held_terms;
  std::size_t done = 0;
  const auto write = [&](std::vector<Pending>& work, bool) -> Result<bool> {
    QV_TRY_VOID(write_batch(index, work, cutoff_ns, writes));
    // Taken out once committed: a later batch that rolls back starts its terms anew.
    for (const std::uint32_t t : writes.new_terms) held_terms.emplace_back(writes.known_terms.key(t));
    writes.new_terms.clear();
    checkpoint.committed();
    done += work.size();
    return !progress || progress(done, paths.size());
  };
  auto synced = pipeline(cortex, paths, SYNC_BATCH, SYNC_FIRST_BATCH, model, stored, hashes, write);
  // Also after a failure or when stopped: the rows written so far are the index's. What a cold
  // sync left out (the indexes, a fifth of a cold sync of linked notes; the held terms, a tenth
  // of one of varied documents) is made on the log copy's connection, before it copies the rest
  // of the log, and the sync returns meanwhile. Until they exist, a read goes through the tables
  // without the indexes, and a write waits for them (the embedding worker reads the terms after
  // writing its first vectors; one it missed, its next pass finds). Should they fail there, the
  // next opening makes them, as it does after a killed process.
  const auto left_out = [terms = std::make_shared<std::vector<std::string>>(std::move(held_terms)),
                         hold = writes.hold_terms, indexes = writes.without_secondary_indexes](sqlite::Connection& db) {
    Status made;
    if (hold) made = insert_held_terms(db, std::move(*terms));
    if (made && indexes) made = make_secondary_indexes(db);
    // The index was empty, so all its segments are this sync's: merged once, not a little with
    // each of the few writes a cortex mostly read may see. One that fails leaves them as they are.
    if (made && indexes) (void)merge_fts_segments(db);
    return made;
  };
  BackgroundCheckpoint::Job make_later;
  if (writes.hold_terms || writes.without_secondary_indexes) {
    make_later = [left_out](sqlite::Connection& db) {
      (void)db.set_busy_timeout(BUSY_TIMEOUT_MS);
      (void)left_out(db);
    };
  }
  const bool later = static_cast<bool>(make_later);
  auto trim = checkpoint.finish_in_background(std::move(make_later));
  Status made;
  if (later && !trim) made = left_out(index.db());
  if (made && !writes.without_secondary_indexes) made = make_secondary_indexes(index.db());
  // A run that committed nothing leaves the last one's trim to go on.
  if (trim) index.log_trim = std::move(trim);
  if (synced && !made) return fail(std::move(made).error());
  return synced;
}

Status remove_notes(Index& index, std::span<const std::string> paths) {
  // Nothing to remove is no transaction: the write lock it would wait for may be held a moment by
  // the copy of the sync's log that has just begun.
  if (paths.empty()) return {};
  auto batch = QV_TRY(Batch::begin(index));
  for (const auto& path : paths) QV_TRY_VOID(remove_note(index, path));
  return batch.commit();
}

}  // namespace index

Status sync(Cortex& cortex, const SyncProgress& progress) {
  const index::NoteFiles files = index::note_files(cortex);
  if (progress && !progress(0, files.paths.size())) return {};
  {
    auto guard = cortex.lock_index();
    index::Index& idx = *guard;
    const auto stored = QV_TRY(index::file_stamps(idx));
    if (!QV_TRY(index::index_all(idx, cortex, files.paths, stored, index::cutoff_now(), progress))) return {};
    const std::unordered_set<std::string_view> present(files.paths.begin(), files.paths.end());
    std::vector<std::string> gone;
    // The stored notes, and the files known only for their problems (never read, or renamed).
    auto indexed = QV_TRY(index::all_paths(idx));
    if (auto troubled = QV_TRY(index::problem_paths(idx)); !troubled.empty()) {
      const std::unordered_set<std::string> known(indexed.begin(), indexed.end());
      for (auto& path : troubled) {
        if (!known.contains(path)) indexed.push_back(std::move(path));
      }
    }
    for (auto& path : indexed) {
      if (present.contains(path) || files.unread(path)) continue;
      // Another process sharing the cortex may have written the note after the listing (and
      // indexed it itself): a path the listing's rule would take now is not gone.
      // The look goes through the real tree, as the walk does: a note behind a link is gone.
      const auto type = cortex.type_of(path);
      const core::WalkEntry now{cortex.root() / path, 1, type ? *type : std::filesystem::file_type::none};
      if (index::sync_note_path(cortex, now)) continue;
      gone.push_back(std::move(path));
    }
    QV_TRY_VOID(index::remove_notes(idx, gone));
    if (!gone.empty()) index::give_back_free_pages(idx);
  }
  cortex.wake_embedder();
  return {};
}

Status sync_path(Cortex& cortex, std::string_view path) {
  if (!index::has_md_extension(path)) return {};
  if (cortex.exists(path)) {
    const auto text = cortex.read_text(path);
    if (!text) {
      if (cortex.exists(path)) {
        auto guard = cortex.lock_index();
        QV_TRY_VOID(index::record_unread(guard->db(), path, index::unread_reason(text.error())));
      }
      return fail(text.error());
    }
    auto guard = cortex.lock_index();
    QV_TRY_VOID(index::forget_unread(guard->db(), path));
    QV_TRY(index::index_note(*guard, path, *text));
  } else {
    auto guard = cortex.lock_index();
    QV_TRY_VOID(index::remove_note(*guard, path));
    index::give_back_free_pages(*guard);
  }
  cortex.wake_embedder();
  return {};
}

std::vector<std::string> sync_paths(Cortex& cortex, std::span<const std::string> paths) {
  std::vector<char> in_step(paths.size(), 0);
  std::vector<std::string> notes;
  std::vector<std::size_t> at;  // the position of each note in `paths`
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!index::has_md_extension(paths[i])) {
      in_step[i] = 1;
      continue;
    }
    notes.push_back(paths[i]);
    at.push_back(i);
  }
  auto collect = [&] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (in_step[i]) out.push_back(paths[i]);
    }
    return out;
  };
  if (notes.empty()) return collect();
  if (notes.size() == 1) {
    // An editor's save: the one-path sync patches the vector and graph caches, where a batch
    // would discard them for the next search to load again.
    if (sync_path(cortex, notes[0])) in_step[at[0]] = 1;
    return collect();
  }
  std::string model;
  // More than one transaction's worth takes the log well past its usual checkpoint size: each
  // commit would copy the log into the database file and sync it while searches wait.
  std::optional<index::BackgroundCheckpoint> checkpoint;
  {
    auto guard = cortex.lock_index();
    auto stored = index::stored_model(*guard);
    if (!stored) return collect();
    model = std::move(*stored);
    if (notes.size() > index::PATHS_BATCH) checkpoint.emplace(guard->db());
    // Notes the index does not hold yet go last, into the last transaction with the removals
    // (while they fit in one): the new path of a renamed note is then indexed in the transaction
    // that removes its old one, so that one whose id follows its path is found at exactly one.
    if (const auto held = index::stored_at(*guard, notes)) {
      std::vector<std::size_t> order(notes.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return (*held)[i]; });
      std::vector<std::string> ordered_notes;
      std::vector<std::size_t> ordered_at;
      for (const std::size_t i : order) {
        ordered_notes.push_back(std::move(notes[i]));
        ordered_at.push_back(at[i]);
      }
      notes = std::move(ordered_notes);
      at = std::move(ordered_at);
    }
  }
  const std::int64_t cutoff = index::cutoff_now();
  // Every file is read: the paths were handed over because they changed.
  const index::FileStamps none;
  std::vector<std::size_t> gone;  // positions in `notes`
  std::optional<index::BatchWrites> writes(std::in_place);
  auto position = [&](const index::Pending& p) { return static_cast<std::size_t>(p.path - notes.data()); };
  const auto write = [&](std::vector<index::Pending>& work, bool last) -> Result<bool> {
    for (const auto& p : work) {
      if (p.gone) gone.push_back(position(p));
    }
    // Vanished notes go with the last batch: a note renamed within these paths is then never
    // missing at both of its paths, and one that keeps its id leaves its old path in the same
    // transaction that indexes the new one.
    std::vector<std::string> removed;
    if (last) {
      for (const std::size_t g : gone) removed.push_back(notes[g]);
    }
    auto guard = cortex.lock_index();
    const bool committed = static_cast<bool>(index::write_batch(*guard, work, cutoff, *writes, removed));
    if (checkpoint) checkpoint->committed();
    if (!committed) {
      writes.emplace();  // the terms it knew may have been rolled back
      return true;
    }
    for (const auto& p : work) {
      if (p.written) in_step[at[position(p)]] = 1;
    }
    if (last) {
      for (const std::size_t g : gone) in_step[at[g]] = 1;
      if (!removed.empty()) index::give_back_free_pages(*guard);
    }
    return true;
  };
  (void)index::pipeline(cortex, notes, index::PATHS_BATCH, index::PATHS_BATCH, model, none, index::StoredHashes{}, write);
  if (checkpoint) {
    {
      auto guard = cortex.lock_index();
      checkpoint->writes_done();
    }
    checkpoint.reset();  // copies the rest of the log on a connection of its own
  }
  cortex.wake_embedder();
  return collect();
}

}  // namespace qv
