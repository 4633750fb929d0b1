/*
 * Lets eight threads write to one shared cortex and then compares files, index and note text with
 * the number of calls made. The first test creates notes that all want the same name, the second
 * appends to a single note. Results are checked after the threads are joined, so the counts cover
 * finished work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/index/cortex_fixture.h"
#include "core/ops/ops_memory.h"
#include "core/ops/reading.h"

namespace qv {
namespace {

// Many agents at once: no write may replace another's note, and no append may be lost.
class MemoryConcurrency : public index::testing::CortexFixture {};

TEST_F(MemoryConcurrency, SameTitleFromManyThreadsGivesDistinctNotes) {
  constexpr int kThreads = 8, kEach = 100;
  // Threads just count failures; the main thread asserts once they have all ended.
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, since the loop changes `t` while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        NewMemory m{.content = "note " + std::to_string(t) + "/" + std::to_string(i), .title = "Same title"};
        if (!write_memory(*cortex_, Actor::agent("a" + std::to_string(t)), m)) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(cortex_->list_files("memory").size(), std::size_t{kThreads * kEach});
  EXPECT_EQ(recent(*cortex_, Folder::memory, 1000).value().size(), 200u);  // the list's own cap
  // The index must agree with the disk: 8 × 100 = 800 rows.
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE folder = 'memory'"), kThreads * kEach);
}

TEST_F(MemoryConcurrency, AppendsFromManyThreadsAreAllKept) {
  auto log = write_memory(*cortex_, Actor::agent("a"), NewMemory{.content = "running log", .title = "Log"});
  ASSERT_TRUE(log) << log.error().message();
  constexpr int kThreads = 8, kEach = 50;
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        if (!append_to_note(*cortex_, Actor::agent("a"), log->path, "entry " + std::to_string(t) + "-" + std::to_string(i)))
          ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::string text = dir_.read(std::filesystem::path("cortex") / log->path);
  std::size_t entries = 0;
  // Each append writes one such heading, so 8 × 50 calls must give 400.
  for (auto pos = text.find("\n### "); pos != std::string::npos; pos = text.find("\n### ", pos + 1)) ++entries;
  EXPECT_EQ(entries, std::size_t{kThreads * kEach});
  // The newline after the number makes the match exact.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_NE(text.find("entry " + std::to_string(t) + "-" + std::to_string(kEach - 1) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace qv
