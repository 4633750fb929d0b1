#include "core/query/scan_crew.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace qv::index {

struct ScanJob::Shared {
  std::size_t parts = 0;
  std::function<void(std::size_t)> part;
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t taken = 0;  // under mutex
  std::size_t done = 0;   // under mutex

  // The next part nobody has taken yet, if any.
  bool take(std::size_t& which) {
    std::lock_guard lock(mutex);
    if (taken == parts) return false;
    which = taken++;
    return true;
  }
  void run(std::size_t which) {
    part(which);
    std::lock_guard lock(mutex);
    if (++done == parts) finished.notify_all();
  }
};

namespace {

// Lives as long as the process: its threads wait for work until the process ends.
class Crew {
 public:
  explicit Crew(std::size_t size) {
    for (; threads_ < size; ++threads_) {
      try {
        std::thread([this] { work(); }).detach();
      } catch (const std::system_error&) {
        break;  // fewer threads: callers take the parts left over
      }
    }
  }

  void post(const std::shared_ptr<ScanJob::Shared>& job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(job);
    }
    for (std::size_t i = 0; i < std::min(job->parts, threads_); ++i) ready_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      std::shared_ptr<ScanJob::Shared> job;
      std::size_t which = 0;
      {
        std::unique_lock lock(mutex_);
        // The newest job first: a search that starts while a long scan runs (a keyword pass
        // beside a vector scan) gets the threads as they come free from that scan's parts, which
        // its own caller takes in the meantime if nobody else does. Jobs whose parts are all
        // taken leave the queue.
        ready_.wait(lock, [&] {
          while (!jobs_.empty() && !jobs_.back()->take(which)) jobs_.pop_back();
          return !jobs_.empty();
        });
        job = jobs_.back();
      }
      job->run(which);
    }
  }

  std::size_t threads_ = 0;  // started; only the constructor writes it
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<ScanJob::Shared>> jobs_;
};

Crew& crew() {
  static Crew* shared = new Crew(scan_crew_size());
  return *shared;
}

}  // namespace

std::size_t scan_crew_size() {
  // Counted once: the count reads a file under /sys (three system calls), and searches ask for
  // it each time.
  static const std::size_t size = [] {
    const std::size_t cores = std::thread::hardware_concurrency();
    return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 2, 8);
  }();
  return size;
}

ScanJob::ScanJob(std::size_t parts, std::function<void(std::size_t)> part) : shared_(std::make_shared<Shared>()) {
  shared_->parts = parts;
  shared_->part = std::move(part);
  if (parts > 0) crew().post(shared_);
}

ScanJob::~ScanJob() { wait(); }

void ScanJob::wait() {
  for (std::size_t which = 0; shared_->take(which);) shared_->run(which);
  std::unique_lock lock(shared_->mutex);
  shared_->finished.wait(lock, [&] { return shared_->done == shared_->parts; });
}

}  // namespace qv::index
