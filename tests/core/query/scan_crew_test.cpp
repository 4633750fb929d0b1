#include "core/query/scan_crew.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace qv::index
