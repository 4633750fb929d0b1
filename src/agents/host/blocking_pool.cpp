#include "agents/host/blocking_pool.h"

#include <system_error>
#include <thread>

#include "platform/thread_name.h"

namespace qv::host {

BlockingPool::BlockingPool(BlockingPoolSettings settings)
    : settings_(std::move(settings)), guard_(ioc_.get_executor()) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < settings_.kept; ++i) add_thread();
}

BlockingPool::~BlockingPool() { join(); }

BlockingPool::Claim::~Claim() {
  if (pool_) pool_->release();
}

BlockingPool::Claim BlockingPool::claim() {
  std::lock_guard lock(mutex_);
  ++claims_;
  if (claims_ > threads_ && threads_ < settings_.most && !ioc_.stopped()) add_thread();
  return Claim(*this);
}

void BlockingPool::release() {
  std::lock_guard lock(mutex_);
  --claims_;
}

void BlockingPool::join() {
  std::unique_lock lock(mutex_);
  guard_.reset();
  ioc_.stop();
  gone_.wait(lock, [&] { return threads_ == 0; });
}

std::size_t BlockingPool::threads() {
  std::lock_guard lock(mutex_);
  return threads_;
}

void BlockingPool::add_thread() {
  try {
    std::thread([this] { work(); }).detach();
    ++threads_;
  } catch (const std::system_error&) {
    // No thread to be had: the job waits for one of the threads already there.
  }
}

void BlockingPool::work() {
  platform::set_thread_name(settings_.thread_name);
  for (;;) {
    if (ioc_.run_one_for(settings_.idle) > 0) continue;
    std::lock_guard lock(mutex_);
    // Quiet for the whole wait, or stopped. A thread beyond the kept ones leaves unless a claim
    // made meanwhile still counts on it.
    if (ioc_.stopped() || (threads_ > settings_.kept && claims_ < threads_)) {
      --threads_;
      gone_.notify_all();
      return;
    }
  }
}

}  // namespace qv::host
