// A cancellation signal: triggered once, from any thread, seen by any number of holders. Child
// signals trigger with their parent (but not the other way round); copies share one signal.
#pragma once

#include <functional>
#include <memory>

namespace qv::host {

class ShutdownSignal {
 public:
  // Unregisters its callback when dropped; after that the callback is never called.
  class Subscription {
   public:
    Subscription();
    Subscription(Subscription&&) noexcept;
    Subscription& operator=(Subscription&&) noexcept;
    ~Subscription();

   private:
    friend class ShutdownSignal;
    struct Handle;
    std::unique_ptr<Handle> handle_;
  };

  ShutdownSignal();  // a new signal, not triggered

  // Triggers this signal and its children; later calls do nothing.
  void trigger() const;
  bool triggered() const;
  // Blocks until the signal has triggered.
  void wait() const;
  // Calls `fn` once when the signal triggers, on the triggering thread; at once when it has.
  [[nodiscard]] Subscription on_trigger(std::function<void()> fn) const;
  // A new signal that triggers when this one does (at once when this one has).
  ShutdownSignal child() const;

 struct State;  // shared by the copies of one signal

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qv::host
