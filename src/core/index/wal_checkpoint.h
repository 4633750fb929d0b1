// Checkpointing the write-ahead log behind a long run of write transactions (the full sync).
// The writer's automatic checkpoints would copy and sync the database file inside its commits;
// instead a second connection copies what is committed into the database file on a thread of
// its own, each time the log has grown by another few thousand frames, while the writer goes on.
// When the run ends the automatic checkpoints are restored and the rest of the log is copied, so
// the database file holds everything committed, and the log file is cut back to nothing unless a
// reader still needs it.
#pragma once

#include <functional>
#include <memory>

#include "core/index/index.h"
#include "core/sqlite.h"

namespace qv::index {

// How long cutting the log back waits for other connections before leaving the log as it is.
inline constexpr int TRUNCATE_WAIT_MS = 200;

// Copies the whole log into the database file and cuts the log file back to nothing, waiting at
// most `wait_ms` for other connections; the connection's busy timeout is the index's again
// afterwards. Frames of a transaction that was rolled back, and the room that a log grown by one
// large transaction keeps, go back to the disk. False, with the log left as it is, when the disk
// lacks the room by which the log's commits grow the database file. It never fails otherwise: a
// log that stays (another connection still reading it) is still valid.
bool truncate_log(sqlite::Connection& db, int wait_ms = TRUNCATE_WAIT_MS);
// Before the connection closes: SQLite copies the log into the database file when its last
// connection closes, and on a disk without the room for all of it that copy would only take the
// room there is (room freed, perhaps, for just this index) and leave the log as it was.
void keep_log_at_close_without_room(sqlite::Connection& db);

// The end of a BackgroundCheckpoint's run going on on its thread: the rest of the log copied into
// the database file and the log cut back. Dropping it waits for that.
class LogTrim;

class BackgroundCheckpoint {
 public:
  // Holds off `db`'s automatic checkpoints. Without a second connection (a temporary database,
  // a failed open) every copy waits for the end.
  explicit BackgroundCheckpoint(sqlite::Connection& db);
  BackgroundCheckpoint(const BackgroundCheckpoint&) = delete;
  BackgroundCheckpoint& operator=(const BackgroundCheckpoint&) = delete;
  // Stops the thread, restores the automatic checkpoints (unless writes_done() did), checkpoints
  // the rest of the log and truncates its file.
  ~BackgroundCheckpoint();

  // Restores the writer's automatic checkpoints at once. After it the destructor uses only the
  // second connection, so a writer whose connection is shared under a lock can drop this object
  // without holding the lock while the log is copied.
  void writes_done();

  // Ends the run as the destructor does, except that the rest of the log is copied and the log
  // cut back on the thread, and the caller goes on meanwhile: the copy of the last tens of
  // megabytes and the sync of the database file were the last part of a full sync that a waiting
  // search sat through. None without a second connection (the destructor copies the rest), and
  // none when the run committed nothing to the log. With `first`, the thread runs it on its own
  // connection before the copy (so that what it writes is copied too), also after a run that
  // committed nothing; none then means there is no second connection, and `first` did not run.
  using Job = std::function<void(sqlite::Connection&)>;
  std::shared_ptr<LogTrim> finish_in_background(Job first = {});

  // After a commit: wakes the thread to copy what is committed so far once the log has grown
  // enough since it was last woken.
  void committed();

 private:
  friend class LogTrim;
  struct Worker;
  sqlite::Connection& db_;
  bool writing_ = true;  // until writes_done()
  std::unique_ptr<Worker> worker_;
  int log_frames_ = 0;         // the log's size after the last commit (set by SQLite's hook)
  bool wrote_ = false;         // a commit of the run wrote to the log
  int pass_requested_at_ = 0;  // its size when the thread was last woken
};

}  // namespace qv::index
