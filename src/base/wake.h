// The embedding worker's wake-up channel: an unbounded channel of empty messages. Senders never
// wait; the receiver waits with a bound, sees when every sender is gone, and can take a whole
// burst of wake-ups at once so that it leads to one pass.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

namespace qv::core {

namespace detail {
struct WakeState;
}

class WakeReceiver;

// Copyable; the channel closes for the receiver when the last copy is dropped.
class WakeSender {
 public:
  WakeSender(const WakeSender& other);
  WakeSender& operator=(const WakeSender& other);
  WakeSender(WakeSender&& other) noexcept;
  WakeSender& operator=(WakeSender&& other) noexcept;
  ~WakeSender();

  // Queues one wake-up. False when the receiver is gone (the message is dropped).
  bool send() const;

 private:
  friend std::pair<WakeSender, WakeReceiver> make_wake_channel();
  explicit WakeSender(std::shared_ptr<detail::WakeState> state);
  void detach();
  std::shared_ptr<detail::WakeState> state_;
};

class WakeReceiver {
 public:
  WakeReceiver(WakeReceiver&&) noexcept = default;
  WakeReceiver& operator=(WakeReceiver&&) noexcept;
  WakeReceiver(const WakeReceiver&) = delete;
  WakeReceiver& operator=(const WakeReceiver&) = delete;
  ~WakeReceiver();

  enum class Received { message, timeout, closed };
  // Takes one queued message, waiting at most `timeout` for it. `closed` once every sender is
  // gone and nothing is queued.
  Received receive_for(std::chrono::milliseconds timeout);
  // Takes every message already queued without waiting; returns how many there were.
  std::size_t drain();

 private:
  friend std::pair<WakeSender, WakeReceiver> make_wake_channel();
  explicit WakeReceiver(std::shared_ptr<detail::WakeState> state) : state_(std::move(state)) {}
  void detach();
  std::shared_ptr<detail::WakeState> state_;
};

std::pair<WakeSender, WakeReceiver> make_wake_channel();

}  // namespace qv::core
