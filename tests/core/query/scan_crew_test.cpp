#include "core/query/scan_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::index {
namespace {

// Scans from several threads at once, each with more parts than the crew has threads: every
// part of every scan runs exactly once, and what it wrote is seen once wait() returns.
TEST(ScanCrew, EveryPartOfConcurrentScansRunsOnceAndIsSeenAfterTheWait) {
  const std::size_t parts = 2 * scan_crew_size() + 1;
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 6; ++c) {
    callers.emplace_back([&] {
      for (int round = 0; round < 40; ++round) {
        std::vector<int> runs(parts, 0);  // each part writes only its own element
        {
          ScanJob job(parts, [&](std::size_t p) { runs[p] += 1; });
          if (round % 2) job.wait();  // else the destructor waits
        }
        for (int r : runs) wrong += r != 1;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong, 0);
}

// A scan that starts while the crew is busy with a long one gets the threads as they come free,
// before the long one's parts left over: its caller does not score it alone meanwhile.
TEST(ScanCrew, AThreadComingFreeTakesAPartOfTheNewestScanFirst) {
  using namespace std::chrono_literals;
  const std::size_t crew = scan_crew_size();
  const std::size_t long_parts = 50 * crew;
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::atomic<std::size_t> started{0};
  // The crew's first parts of the long scan hold every crew thread until the gate opens.
  ScanJob older(long_parts, [&](std::size_t) {
    if (started.fetch_add(1) < crew) {
      std::unique_lock lock(mutex);
      opened.wait(lock, [&] { return open; });
    } else {
      std::this_thread::sleep_for(200us);
    }
  });
  while (started.load() < crew) std::this_thread::sleep_for(1ms);
  std::atomic<bool> ran{false};
  std::atomic<std::size_t> started_before{0};
  ScanJob newest(1, [&](std::size_t) {
    started_before = started.load();
    ran = true;
  });
  {
    std::lock_guard lock(mutex);
    open = true;
  }
  opened.notify_all();
  // Not newest.wait(), which would take the part on this thread.
  while (!ran.load()) std::this_thread::sleep_for(1ms);
  EXPECT_LT(started_before.load(), long_parts / 2);
}

}  // namespace
}  // namespace qv::index
