/*
 * Both ends of the channel share one state through a shared_ptr, and its mutex guards the counters
 * and the receiver flag. Sending adds to a count of queued wake-ups and signals the condition
 * variable; receiving takes one off, draining takes all. Each live sender handle is counted, and
 * the last one to go wakes the receiver so that it can see the channel close.
 */
#include "base/wake.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qv::core {
namespace detail {

struct WakeState {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t pending = 0;
  std::size_t senders = 0;
  bool receiver = true;
};

}  // namespace detail

WakeSender::WakeSender(std::shared_ptr<detail::WakeState> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

WakeSender::WakeSender(const WakeSender& other) : WakeSender(other.state_) {}

WakeSender& WakeSender::operator=(const WakeSender& other) {
  if (this != &other) {
    // The copy is counted before the old handle is let go, so assigning between two handles of one
    // channel never brings its sender count to zero.
    WakeSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The count stays as it is: the handle changes owner, and the emptied source does nothing when
// destroyed.
WakeSender::WakeSender(WakeSender&& other) noexcept : state_(std::move(other.state_)) {}

WakeSender& WakeSender::operator=(WakeSender&& other) noexcept {
  if (this != &other) {
    detach();
    state_ = std::move(other.state_);
  }
  return *this;
}

WakeSender::~WakeSender() { detach(); }

void WakeSender::detach() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  // Wakes a waiting receiver, which would otherwise notice the closing only at its timeout.
  // `state_` is reset afterwards because it keeps the condition variable alive.
  state_->cv.notify_all();
  state_.reset();
}

bool WakeSender::send() const {
  if (!state_) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver) return false;
    ++state_->pending;
  }
  state_->cv.notify_one();
  return true;
}

WakeReceiver& WakeReceiver::operator=(WakeReceiver&& other) noexcept {
  if (this != &other) {
    detach();
    state_ = std::move(other.state_);
  }
  return *this;
}

WakeReceiver::~WakeReceiver() { detach(); }

void WakeReceiver::detach() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver = false;
  state_->pending = 0;
}

WakeReceiver::Received WakeReceiver::receive_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait_for(lock, timeout, [&] { return state_->pending > 0 || state_->senders == 0; });
  // Queued messages come before closing: with one pending and no sender left, this call returns
  // `message` and the next `closed`.
  if (state_->pending > 0) {
    --state_->pending;
    return Received::message;
  }
  return state_->senders == 0 ? Received::closed : Received::timeout;
}

std::size_t WakeReceiver::drain() {
  std::lock_guard lock(state_->mutex);
  auto n = static_cast<std::size_t>(state_->pending);
  state_->pending = 0;
  return n;
}

std::pair<WakeSender, WakeReceiver> make_wake_channel() {
  auto state = std::make_shared<detail::WakeState>();
  return {WakeSender(state), WakeReceiver(state)};
}

}  // namespace qv::core
