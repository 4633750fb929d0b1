// Waiting in tests for a moment that another thread brings about.
#pragma once

#include <chrono>
#include <thread>

namespace qv::testing {

// Polls `done` every 5 ms until it holds; false if it still does not after 10 s.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace qv::testing
