// The handle of one open cortex: the root folder, the index behind the index lock, the shared
// embedder, the embedding worker's wake-up sender, the lease holder id, the last undoable move,
// the next undo number, the usage log and the holds-the-lease flag. Every note operation, the
// index, the embedding worker and the usage log reach the folder through it.
//
// One handle per open cortex, shared by reference count (std::shared_ptr<Cortex>); the embedding
// worker and the lease renewer keep weak references. Thread-safe: root, embedder and lease holder
// id never change; the index, the wake-up sender, the last move, the usage log and the first
// sync's gate each sit behind a mutex of their own; the undo counter and the lease flag are
// atomic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/real_tree.h"
#include "base/wake.h"
#include "core/embed/embedder.h"
#include "core/first_sync.h"
#include "core/index/sync.h"

namespace qv {

namespace index {
class Index;
}
namespace ops {
struct LastMove;
}
class UsageLog;
struct UsageReport;
namespace usage {
struct Call;
}
class Actor;
struct TrashItem;
struct TreeEntry;

// An owning pointer to a type that this header only declares: the deleter is captured where the
// object is made (where its type is complete), so the handle builds without the type's header.
template <typename T>
struct OwnedDeleter {
  void (*destroy)(T*) = nullptr;
  void operator()(T* p) const { destroy(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, OwnedDeleter<T>>;
template <typename T>
Owned<T> own(std::unique_ptr<T> p) {
  return Owned<T>(p.release(), OwnedDeleter<T>{[](T* q) { delete q; }});
}

// What a handle is made of; Cortex::open fills it, tests can fill it themselves.
struct CortexParts {
  std::filesystem::path root;  // canonical (core::init_cortex / core::display_path)
  Owned<index::Index> index;   // may be empty in tests that never touch the index
  std::shared_ptr<embed::Embedder> embedder;
  Owned<UsageLog> usage;        // empty when opening the usage log failed
};

class Cortex {
 public:
  // Why a cortex is served without writes.
  enum class ReadOnly {
    folder,     // its folder can't be written (a read-only file system, no permission)
    disk_full,  // its disk had no room to bring the index in step with the files
  };

  // Opens a cortex folder (cortex_open.cpp): creates it and its managed folders, opens the index
  // for writing (migrating it), with an embedder drops vectors of another model, opens the usage
  // log (a failure is one line on standard error, not an error), then runs the first full sync.
  // The embedding worker is not started. A cortex whose index folder can't be written is opened
  // with its index read-only and no sync, one whose disk has no room for the sync with its index
  // as it was; both are served without writes (check_writable), with one line on standard error
  // saying so. Errors: the first failing step's CoreError.
  static Result<std::shared_ptr<Cortex>> open(const std::filesystem::path& path,
                                              std::shared_ptr<embed::Embedder> embedder = nullptr);
  // The same without the first sync, which the caller runs (an engine, in the background: see
  // FirstSync).
  static Result<std::shared_ptr<Cortex>> open_unsynced(const std::filesystem::path& path,
                                                       std::shared_ptr<embed::Embedder> embedder = nullptr);
  // Assembles a handle from its parts with a fresh lease holder id, no wake-up sender, no last
  // move and next undo number 1. Cortex::open builds on it; tests use it directly.
  static std::shared_ptr<Cortex> assemble(CortexParts parts);

  Cortex(const Cortex&) = delete;
  Cortex& operator=(const Cortex&) = delete;
  ~Cortex();

  const std::filesystem::path& root() const { return root_; }
  const std::shared_ptr<embed::Embedder>& embedder() const { return embedder_; }
  const std::string& lease_holder_id() const { return lease_holder_id_; }

  // ---- The index lock. ----
  class IndexGuard {
   public:
    index::Index& operator*() const { return *index_; }
    index::Index* operator->() const { return index_; }

   private:
    friend class Cortex;
    IndexGuard(std::mutex& m, index::Index* index) : lock_(m), index_(index) {}
    std::unique_lock<std::mutex> lock_;
    index::Index* index_;
  };
  bool has_index() const { return static_cast<bool>(index_); }
  // Takes the index lock; hold it around index calls only (never while files are read or
  // written, never while the model runs). Requires has_index().
  IndexGuard lock_index() { return IndexGuard(index_mutex_, index_.get()); }
  // Gives back the memory of the pages the index and its readers cache, unless a call holds the
  // index now (then nothing is done): never waits.
  void release_index_memory();

  // ---- Paths and files of the cortex (cortex-relative paths, '/' or '\' separated). ----
  // The cortex is its folder's real tree: every file operation below goes through
  // lib::RealTree, so nothing is read, written, moved or removed through a symbolic link. A path
  // with a link at its end or on its way is InvalidPath "<path> is a symbolic link" or "<path>
  // goes through the symbolic link <link>".

  // The absolute path under the root; InvalidPath (with the text unchanged) for an empty path,
  // '.', any '..', a rooted, drive or UNC path, and anything inside the top-level .quillvane.
  // Lexical only: the file operations below are where links are refused.
  Result<std::filesystem::path> resolve(std::string_view rel) const { return resolve_under(root_, rel); }
  // The same rules for the cortex at `root`, without opening it.
  static Result<std::filesystem::path> resolve_under(const std::filesystem::path& root, std::string_view rel);
  // Something that is not a link is at the path; false on any failure.
  bool exists(std::string_view rel) const;
  // The type of what is at the path. Errors: NotFound (with `rel`), the link errors, InvalidPath, Io.
  Result<std::filesystem::file_type> type_of(std::string_view rel) const;
  // Anything is at the path, a link included (its name is taken); false on any failure.
  bool taken(std::string_view rel) const;
  // Both paths name one entry of the file system (the same device and inode: a name that differs
  // only in letter case, on a file system that ignores case); false on any failure.
  bool same_file(std::string_view a, std::string_view b) const;
  // The whole file as UTF-8 text; NotFound (with `rel`) for a missing file; content that is not
  // UTF-8 and other failures are Io.
  Result<std::string> read_text(std::string_view rel) const;
  Result<std::string> read_bytes(std::string_view rel) const;
  // Replaces the file atomically, creating missing folders; failures are Io.
  Status write_file(std::string_view rel, std::string_view bytes) const;
  // Creates the file, never replacing anything, creating missing folders; Io already_exists
  // when the name is taken (a link counts).
  Status create_file(std::string_view rel, std::string_view bytes) const;
  // Renames a file or folder, creating the folder that holds `to`. Nothing is replaced: Invalid
  // "<to> already exists" when another file is there (the same file under another letter case
  // is no other). NotFound (with `from`) when `from` is missing, else Io.
  Status move_file(std::string_view from, std::string_view to) const;
  // Removes a file; an emptied folder (refused while it holds anything).
  Status remove_file(std::string_view rel) const;
  Status remove_folder(std::string_view rel) const;
  // Creates the folder and any missing parents; one that exists already is fine.
  Status make_folder(std::string_view rel) const;
  // Cortex-relative paths of the regular files below `folder` (visible walk, links not
  // followed), in the file system's order; empty on any failure.
  std::vector<std::string> list_files(std::string_view folder) const;
  // The names directly in `folder` ("" the root), dot-names included; empty on any failure.
  std::vector<std::string> list_names(std::string_view folder) const;
  // (modified time in ns since 1970, size) of a file or folder; none on any failure.
  std::optional<std::pair<std::int64_t, std::int64_t>> file_stamp(std::string_view rel) const;
  // Sets the file's modified time to now (core::now()); every failure is ignored.
  void touch(std::string_view rel) const;

  // ---- Whether the cortex takes writes (cortex_writable.cpp). ----
  // Success when the file or folder `rel` may be written, created or moved now. Otherwise Io
  // naming `rel` and why: the cortex folder is gone (deleted or moved away since the handle was
  // made, or replaced by another folder), its folder can't be written (a read-only file system),
  // or its disk was too full to bring the index in step with the files. A cortex held back by a
  // full disk first tries again (a full sync) once the disk has more room than at its last try,
  // and takes writes again when that works. Never call it with the index lock held.
  Status check_writable(std::string_view rel) const;
  // Why the cortex is served without writes now; none when it takes them.
  std::optional<ReadOnly> read_only() const;
  // The first full sync (Cortex::open, or an engine's FirstSync, `progress` following it), with
  // the log cut back before it. A cortex whose folder can't be written is not synced. When the
  // disk had no room for the sync, writes are held back (disk_full, with the room the disk has
  // now), one line on standard error says so, and it succeeds.
  Status sync_or_hold_back(const SyncProgress& progress = {});

  // ---- The embedding worker's wake-up. ----
  // Sends one wake-up when a worker is attached; never waits, never fails. Safe to call while
  // the index lock is held.
  void wake_embedder();
  // Attaches the worker's sender (once, when the worker starts).
  void set_wake_sender(core::WakeSender sender);

  // ---- The last undoable move and the undo numbers. ----
  // Runs `f` on the last-move slot under its mutex.
  template <typename F>
  decltype(auto) with_last_move(F&& f) {
    std::lock_guard lock(last_move_mutex_);
    return std::forward<F>(f)(last_move_);
  }
  // Takes the current undo number (1, 2, 3, ... per opening).
  std::uint64_t take_undo_number() { return next_undo_.fetch_add(1); }

  // ---- Assets (assets.cpp). ----
  // Stores a file the person imports under assets/<slug>.<ext> (then -2, -3...) and returns its
  // cortex-relative path; an identical file already there is reused. Never replaces a file.
  // Errors: AccessDenied for agents, Invalid without a usable extension or for .md, Io.
  Result<std::string> import_asset(const Actor& actor, std::string_view name, std::string_view bytes);
  // The bytes of a non-note file of the cortex, read as read_bytes reads (no link followed).
  // Errors: InvalidPath "<path> is a note" and the path's own, NotFound, Io.
  Result<std::string> read_asset(std::string_view rel) const;

  // ---- The tree (tree.cpp). ----
  // The explorer's tree: ops::tree_listing, with the notes below the top level ordered by the
  // index's created dates. An unreadable index leaves the name order (one line on stderr).
  Result<std::vector<TreeEntry>> tree();

  // ---- The trash (trash.cpp); only the person manages it. ----
  // The .md files in the trash (dot-names left out), newest deletion first, then by path.
  std::vector<TrashItem> list_trash() const;
  // Moves a trashed note back to where it came from (numbered " (n)" when that is taken) and
  // indexes it; returns its new path.
  Result<std::string> restore_from_trash(const Actor& actor, std::string_view path);
  // Removes one trashed file for good.
  Status delete_from_trash(const Actor& actor, std::string_view path);
  // Removes the whole trash; returns how many items the listing showed before.
  Result<std::uint64_t> empty_trash(const Actor& actor);
  // The guard of restore and delete: the person only, a file under ".trash/"; returns its
  // original path. Errors: AccessDenied, InvalidPath "<path> is not in the trash", NotFound.
  Result<std::string> check_trash_access(const Actor& actor, std::string_view path) const;
  // Removes the folders inside the trash that a file's leaving emptied; never the trash itself.
  void prune_trash_dirs(std::string_view path) const;

  // ---- The usage log (usage.cpp). ----
  // Records an agent's tool call; the person's calls are not logged. The row is written by the
  // log's own thread (started with the first call), so that the call's answer does not wait for
  // the write; calls queued meanwhile go in one transaction. A report, and the handle's end,
  // write what is queued first. Never fails: a failure is one line on standard error.
  void log_call(const Actor& actor, std::string_view tool, bool ok);
  // The report over `days` local days: from the open log, else read-only from the file.
  Result<UsageReport> usage_report(std::uint32_t days);

  // ---- The first sync, when an engine runs it in the background (first_sync.h). ----
  SyncGate& first_sync() { return first_sync_; }

  // ---- The embed lease flag (set and cleared by the lease renewer). ----
  bool holds_lease() const { return holds_lease_.load(); }
  void set_holds_lease(bool held) { holds_lease_.store(held); }

 private:
  explicit Cortex(CortexParts parts);
  // The checked relative form of a cortex-relative path (resolve's rules).
  static Result<std::filesystem::path> relative(std::string_view rel);
  // Opens a cortex whose index folder can't be written (`why`): its index as last written, read
  // only, with writes refused; Io naming the folder when there is no index to read.
  static Result<std::shared_ptr<Cortex>> open_unwritable(const std::filesystem::path& root, const IoError& why,
                                                         std::shared_ptr<embed::Embedder> embedder);
  // The device and inode of a folder; none when it can't be read.
  static std::optional<std::pair<std::uint64_t, std::uint64_t>> folder_identity(const std::filesystem::path& folder);
  // The root's path no longer leads to the folder the handle was made for.
  bool gone() const;
  // Writes the queued calls to the open usage log.
  void write_queued_calls();
  // Ends the usage log's thread, once the calls it was given are written.
  void stop_call_writer();
  // The full sync, with the log cut back before it and, when the disk had no room for it, after.
  Status sync_giving_room_back(const SyncProgress& progress = {});
  // With write_mutex_ held, for a cortex held back by a full disk: when the disk has enough more
  // room than at the last try, runs the full sync again; true when writes may go on.
  bool retry_held_back();

  // Declared in reverse order of release: a dropped handle closes the index first and the usage
  // log last.
  std::atomic<bool> holds_lease_{false};
  SyncGate first_sync_;
  // The root folder's device and inode when the handle was made (none when it could not be read):
  // a folder at the root's path with another identity is not this cortex.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> root_identity_;
  mutable std::mutex write_mutex_;  // guards the three below
  std::optional<ReadOnly> read_only_;
  std::string read_only_reason_;
  std::uint64_t room_at_last_try_ = 0;  // the disk's room at the last try to bring the index in step
  std::mutex usage_mutex_;
  Owned<UsageLog> usage_;
  std::mutex queued_calls_mutex_;  // guards the two below
  std::vector<usage::Call> queued_calls_;
  std::jthread call_writer_;
  std::condition_variable_any calls_queued_;
  std::atomic<std::uint64_t> next_undo_{1};
  std::mutex last_move_mutex_;
  Owned<ops::LastMove> last_move_;
  std::string lease_holder_id_;
  std::mutex wake_mutex_;
  std::optional<core::WakeSender> wake_sender_;
  std::shared_ptr<embed::Embedder> embedder_;
  std::mutex index_mutex_;
  Owned<index::Index> index_;
  std::filesystem::path root_;
  lib::RealTree files_;
};

namespace core {

// The cortex-relative text of an absolute path ("" for the root itself); none when the path is
// not below the root. Components are joined with "/"; bytes that are not UTF-8 become U+FFFD.
std::optional<std::string> relative_path(const Cortex& cortex, const std::filesystem::path& abs);

}  // namespace core
}  // namespace qv
