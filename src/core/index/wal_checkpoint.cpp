#include "core/index/wal_checkpoint.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <sqlite3.h>

#include "platform/disk_room.h"

namespace qv::index {

namespace {

// SQLite's default: the log is checkpointed by the commit that takes it past 1000 pages.
constexpr int kAutoCheckpointPages = 1000;
// The log's growth, in frames (64 MiB of 8 KiB pages), that starts another copy in the
// background. A batch rewrites pages that earlier batches wrote too (the indexes on random keys:
// link targets, vector keys, titles), and one pass copies each page once however many of its
// versions the log holds: a pass after every commit copied a third more pages and synced the
// database file nearly twice as often.
constexpr int kPassFrames = 8192;
// The thread looks for a stop request at least this often even without a wake-up.
constexpr auto kIdleWait = std::chrono::milliseconds(500);

void set_auto_checkpoint(sqlite::Connection& db, int pages) {
  if (auto st = db.prepare("PRAGMA wal_autocheckpoint = " + std::to_string(pages))) (void)st->step();
}

// "PASSIVE" copies what it can without waiting for readers or the writer, leaving the rest to a
// later pass; "TRUNCATE" copies the whole log and cuts its file back to nothing, unless a reader
// still needs it. The log stays valid either way; true when the checkpoint did all of its work
// (no other checkpoint ran meanwhile, no reader held it off).
bool checkpoint(sqlite::Connection& db, std::string_view mode = "PASSIVE") {
  auto st = db.prepare("PRAGMA wal_checkpoint(" + std::string(mode) + ")");
  if (!st) return false;
  const auto row = st->step();
  if (!row || !*row) return false;
  const auto busy = st->get<std::int64_t>(0);
  return busy && *busy == 0;
}

// A cut back of the log that another checkpoint held off (the writer's automatic one, once it has
// it back, which copies a large log for a while) is tried again this often, up to this many
// times, without waiting for readers: each try holds off writers while it waits.
constexpr auto kTrimRetry = std::chrono::milliseconds(20);
constexpr int kTrimTries = 50;

// Whether the disk has the room that copying the log's commits in may add to the database file:
// the pages its last commit counts beyond the file's size. Anything that cannot be told counts
// as room.
bool room_for_log(sqlite::Connection& db) {
  const char* file = sqlite3_db_filename(db.raw(), "main");
  if (file == nullptr || *file == '\0') return true;
  std::error_code ec;
  const auto on_disk = std::filesystem::file_size(file, ec);
  const auto pages = pragma_number(db, "PRAGMA page_count");
  const auto page_size = pragma_number(db, "PRAGMA page_size");
  if (ec || !pages || !page_size) return true;
  const auto wanted = static_cast<std::uintmax_t>(*pages * *page_size);
  if (wanted <= on_disk) return true;
  const auto room = platform::room_on_disk(file);
  return !room || *room >= wanted - on_disk;
}

}  // namespace

void keep_log_at_close_without_room(sqlite::Connection& db) {
  if (!room_for_log(db)) (void)sqlite3_db_config(db.raw(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

namespace {

enum class Cut { done, held_off, no_room };

Cut cut_log(sqlite::Connection& db, int wait_ms) {
  // Part of the commits copied in would only take the room they found, and with the rest still
  // in the log, the log could not be cut back.
  if (!room_for_log(db)) return Cut::no_room;
  (void)db.set_busy_timeout(wait_ms);
  const bool whole = checkpoint(db, "TRUNCATE");
  (void)db.set_busy_timeout(BUSY_TIMEOUT_MS);
  return whole ? Cut::done : Cut::held_off;
}

}  // namespace

bool truncate_log(sqlite::Connection& db, int wait_ms) { return cut_log(db, wait_ms) != Cut::no_room; }

struct BackgroundCheckpoint::Worker {
  explicit Worker(sqlite::Connection c) : db(std::move(c)), thread([this] { run(); }) {}
  // A worker told to finish copies the rest of the log first.
  ~Worker() {
    stop_after(false);
    if (thread.joinable()) thread.join();
  }

  // Ends the thread's passes; with `trim`, the thread then runs `first` (when set), copies the
  // rest of the log and cuts it back. A later call keeps the first one's `trim` and `first`.
  void stop_after(bool trim, BackgroundCheckpoint::Job first = {}) {
    {
      std::lock_guard lock(mutex);
      if (!stop) {
        then_trim = trim;
        then_first = std::move(first);
      }
      stop = true;
    }
    wake.notify_one();
  }

  void run() {
    std::unique_lock lock(mutex);
    while (!stop) {
      if (!wake.wait_for(lock, kIdleWait, [this] { return pending || stop; })) continue;
      if (stop) break;
      pending = false;
      lock.unlock();
      (void)checkpoint(db);
      lock.lock();
    }
    // The log has grown by everything the run wrote (a few times the database for a cortex
    // synced from nothing), and a log file keeps its size until it is cut: without this, that
    // much disk stays taken for as long as the index stays open. The thread's own connection
    // does it, so the writer's wait for locks stays as it is. Cutting the log back holds off
    // writers while it copies, so what is committed is copied first without that.
    if (then_trim) {
      lock.unlock();
      if (then_first) then_first(db);
      (void)checkpoint(db);
      for (int tries = 1; cut_log(db, tries == 1 ? TRUNCATE_WAIT_MS : 0) == Cut::held_off && tries < kTrimTries;
           ++tries) {
        std::this_thread::sleep_for(kTrimRetry);
      }
    }
  }

  sqlite::Connection db;
  std::mutex mutex;
  std::condition_variable wake;
  bool pending = false;
  bool stop = false;
  bool then_trim = false;
  BackgroundCheckpoint::Job then_first;
  std::jthread thread;  // last: started once everything above exists, joined first
};

class LogTrim {
 public:
  LogTrim(std::unique_ptr<BackgroundCheckpoint::Worker> worker, BackgroundCheckpoint::Job first)
      : worker_(std::move(worker)) {
    worker_->stop_after(true, std::move(first));
  }

 private:
  std::unique_ptr<BackgroundCheckpoint::Worker> worker_;
};

BackgroundCheckpoint::BackgroundCheckpoint(sqlite::Connection& db) : db_(db) {
  set_auto_checkpoint(db_, 0);
  const char* file = sqlite3_db_filename(db_.raw(), "main");
  if (file == nullptr || *file == '\0') return;
  auto second = sqlite::Connection::open(file, sqlite::OpenMode::read_write);
  if (!second) return;
  worker_ = std::make_unique<Worker>(std::move(*second));
  // Told the log's size after each commit, in place of the automatic checkpoint's hook.
  sqlite3_wal_hook(
      db_.raw(),
      [](void* self, sqlite3*, const char*, int frames) {
        static_cast<BackgroundCheckpoint*>(self)->log_frames_ = frames;
        static_cast<BackgroundCheckpoint*>(self)->wrote_ = true;
        return SQLITE_OK;
      },
      this);
}

void BackgroundCheckpoint::writes_done() {
  if (!writing_) return;
  writing_ = false;
  // Also puts the automatic checkpoint's hook back in place of this one's.
  set_auto_checkpoint(db_, kAutoCheckpointPages);
  if (!worker_) (void)checkpoint(db_);
}

BackgroundCheckpoint::~BackgroundCheckpoint() { (void)finish_in_background(); }

std::shared_ptr<LogTrim> BackgroundCheckpoint::finish_in_background(Job first) {
  writes_done();
  // A run that committed nothing grew the log by nothing.
  if (!worker_ || (!wrote_ && !first)) {
    worker_.reset();
    return nullptr;
  }
  return std::make_shared<LogTrim>(std::move(worker_), std::move(first));
}

void BackgroundCheckpoint::committed() {
  if (!worker_) return;
  // A log that started again from its beginning counts from there.
  if (log_frames_ < pass_requested_at_) pass_requested_at_ = 0;
  if (log_frames_ - pass_requested_at_ < kPassFrames) return;
  pass_requested_at_ = log_frames_;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->pending = true;
  }
  worker_->wake.notify_one();
}

}  // namespace qv::index
