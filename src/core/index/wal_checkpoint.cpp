#include "core/index/wal_checkpoint.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <sqlite3.h>

namespace qv::index {

namespace {

// SQLite's default: the log is checkpointed by the commit that takes it past 1000 pages.
constexpr int kAutoCheckpointPages = 1000;
// The thread looks for a stop request at least this often even without a wake-up.
constexpr auto kIdleWait = std::chrono::milliseconds(500);

void set_auto_checkpoint(sqlite::Connection& db, int pages) {
  if (auto st = db.prepare("PRAGMA wal_autocheckpoint = " + std::to_string(pages))) (void)st->step();
}

// A passive checkpoint copies what it can without waiting for readers or the writer; whatever
// it leaves is copied by a later one. Its outcome is not needed: the log stays valid either way.
void checkpoint(sqlite::Connection& db) {
  if (auto st = db.prepare("PRAGMA wal_checkpoint(PASSIVE)")) (void)st->step();
}

}  // namespace

struct BackgroundCheckpoint::Worker {
  explicit Worker(sqlite::Connection c) : db(std::move(c)), thread([this] { run(); }) {}
  ~Worker() {
    {
      std::lock_guard lock(mutex);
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
      checkpoint(db);
      lock.lock();
    }
  }

  sqlite::Connection db;
  std::mutex mutex;
  std::condition_variable wake;
  bool pending = false;
  bool stop = false;
  std::jthread thread;  // last: started once everything above exists, joined first
};

BackgroundCheckpoint::BackgroundCheckpoint(sqlite::Connection& db) : db_(db) {
  set_auto_checkpoint(db_, 0);
  const char* file = sqlite3_db_filename(db_.raw(), "main");
  if (file == nullptr || *file == '\0') return;
  auto second = sqlite::Connection::open(file, sqlite::OpenMode::read_write);
  if (!second) return;
  worker_ = std::make_unique<Worker>(std::move(*second));
}

BackgroundCheckpoint::~BackgroundCheckpoint() {
  worker_.reset();
  set_auto_checkpoint(db_, kAutoCheckpointPages);
  checkpoint(db_);
}

void BackgroundCheckpoint::committed() {
  if (!worker_) return;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->pending = true;
  }
  worker_->wake.notify_one();
}

}  // namespace qv::index
