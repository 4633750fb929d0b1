/*
 * Keeps a flag and a callback table in one state block shared by the copies of a signal.
 * Triggering flips the flag once, wakes the waiters and runs the callbacks taken from the table. A
 * child is a separate signal, linked by a callback in its parent's table.
 */
#include "agents/host/shutdown_signal.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace qv::host {

struct ShutdownSignal::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool triggered = false;
  // Ids only count up and the map is ordered by them, so callbacks 0, 1 and 2 run in the order
  // they were registered.
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, std::function<void()>> callbacks;
};

struct ShutdownSignal::Subscription::Handle {
  // Weak, so a subscription that outlives the signal doesn't keep its state alive.
  std::weak_ptr<State> state;
  std::uint64_t id;
};

ShutdownSignal::Subscription::Subscription() = default;
ShutdownSignal::Subscription::Subscription(Subscription&&) noexcept = default;
ShutdownSignal::Subscription& ShutdownSignal::Subscription::operator=(Subscription&&) noexcept = default;

ShutdownSignal::Subscription::~Subscription() {
  if (!handle_) return;
  if (auto state = handle_->state.lock()) {
    std::lock_guard lock(state->mutex);
    state->callbacks.erase(handle_->id);
  }
}

ShutdownSignal::ShutdownSignal() : state_(std::make_shared<State>()) {}

namespace {

void trigger_state(ShutdownSignal::State& state) {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(state.mutex);
    if (state.triggered) return;
    // Set under the same lock as the swap: a concurrent registration either lands in the swapped
    // table or sees the flag and runs its callback itself.
    state.triggered = true;
    callbacks.swap(state.callbacks);
  }
  state.cv.notify_all();
  for (auto& [id, fn] : callbacks) fn();  // outside the lock: a callback may subscribe or trigger
}

}  // namespace

void ShutdownSignal::trigger() const { trigger_state(*state_); }

bool ShutdownSignal::triggered() const {
  std::lock_guard lock(state_->mutex);
  return state_->triggered;
}

void ShutdownSignal::wait() const {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->triggered; });
}

ShutdownSignal::Subscription ShutdownSignal::on_trigger(std::function<void()> fn) const {
  Subscription sub;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->triggered) {
      auto id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(fn));
      sub.handle_ = std::make_unique<Subscription::Handle>(Subscription::Handle{state_, id});
      return sub;
    }
  }
  // Runs after the lock is released, since `fn` may use this signal and the mutex is not
  // recursive.
  fn();
  return sub;
}

ShutdownSignal ShutdownSignal::child() const {
  ShutdownSignal kid;
  // The parent holds the child weakly, so a dropped child costs no more than an idle entry.
  std::weak_ptr<State> weak = kid.state_;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->triggered) {
      state_->callbacks.emplace(state_->next_id++, [weak] {
        if (auto state = weak.lock()) trigger_state(*state);
      });
      return kid;
    }
  }
  kid.trigger();
  return kid;
}

}  // namespace qv::host
