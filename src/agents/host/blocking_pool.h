// The host's threads for blocking work (files, SQLite, opening engines). A job never waits for
// another job to finish: when every thread is taken, a new one starts, up to a bound, and a thread
// beyond the first few leaves after a quiet spell. A fixed set of threads would let a handful of
// calls stuck behind one cortex's index lock hold up every other request of the host.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace qv::host {

struct BlockingPoolSettings {
  std::size_t kept = 2;                   // threads that stay while the pool runs
  std::size_t most = 512;                 // threads at most
  std::chrono::milliseconds idle{10000};  // how long an extra thread waits for work before leaving
  std::string thread_name = "quillvane-host";
};

class BlockingPool {
 public:
  explicit BlockingPool(BlockingPoolSettings settings = {});
  ~BlockingPool();  // join()
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // A job's claim on a thread, held from before the job is posted until it is done (or dropped
  // unrun): while claims outnumber threads, new threads start.
  class Claim {
   public:
    explicit Claim(BlockingPool& pool) : pool_(&pool) {}
    Claim(Claim&& other) noexcept : pool_(other.pool_) { other.pool_ = nullptr; }
    Claim& operator=(Claim&&) = delete;
    ~Claim();

   private:
    BlockingPool* pool_;
  };
  // Claims a thread for one job to be posted to executor().
  Claim claim();
  boost::asio::any_io_executor executor() { return ioc_.get_executor(); }

  // Stops the pool: jobs not yet started are dropped, and each thread leaves once its running
  // job is done; then waits until every thread has left.
  void join();
  // True once join() has begun: no job starts any more.
  bool stopping() const { return ioc_.stopped(); }
  std::size_t threads();

 private:
  void add_thread();  // caller holds mutex_
  void work();
  void release();

  BlockingPoolSettings settings_;
  std::mutex mutex_;
  std::condition_variable gone_;
  std::size_t threads_ = 0;
  std::size_t claims_ = 0;
  // After the counters: jobs dropped unrun when the context goes release their claims.
  boost::asio::io_context ioc_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
};

}  // namespace qv::host
