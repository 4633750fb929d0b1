// The events of one recording, gathered by a thread-safe sink, and waits for what they show.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "dictation/engine.h"

namespace qv::testing {

class EventLog {
 public:
  using Event = dictation::DictationEvent;

  dictation::EventSink sink() {
    return [this](const Event& e) {
      const std::lock_guard lock(mutex_);
      events_.push_back(e);
      changed_.notify_all();
    };
  }
  // Waits until `done` holds for the events so far; false after two minutes, so that a fault
  // fails the test rather than hanging it.
  template <class F>
  bool wait(F done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return done(events_); });
  }
  bool wait_end() {
    return wait([](const auto& events) { return !events.empty() && events.back().kind == Event::Kind::end; });
  }
  std::vector<Event> all() {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

inline std::size_t count(const std::vector<dictation::DictationEvent>& events, dictation::DictationEvent::Kind kind) {
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [kind](const auto& e) { return e.kind == kind; }));
}

}  // namespace qv::testing
