// Checkpointing the write-ahead log behind a long run of write transactions (the full sync).
// The writer's automatic checkpoints would copy and sync the database file inside its commits;
// instead a second connection copies what is committed into the database file on a thread of
// its own, each time the log has grown by another few thousand frames, while the writer goes on.
// When the run ends the automatic checkpoints are restored and the rest of the log is copied, so
// the database file holds everything committed, and the log file is cut back to nothing unless a
// reader still needs it.
#pragma once

#include <memory>

#include "core/sqlite.h"

namespace qv::index {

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

  // After a commit: wakes the thread to copy what is committed so far once the log has grown
  // enough since it was last woken.
  void committed();

 private:
  struct Worker;
  sqlite::Connection& db_;
  bool writing_ = true;  // until writes_done()
  std::unique_ptr<Worker> worker_;
  int log_frames_ = 0;         // the log's size after the last commit (set by SQLite's hook)
  int pass_requested_at_ = 0;  // its size when the thread was last woken
};

}  // namespace qv::index
