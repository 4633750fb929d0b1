#include "platform/watcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "testing/temp_dir.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects the batches a watcher hands over; waits are bounded.
class Batches {
 public:
  Watcher::Handler handler() {
    return [this](WatchBatch b) {
      std::lock_guard lock(mutex_);
      batches_.push_back(std::move(b));
      changed_.notify_all();
    };
  }
  // Waits until some batch holds `path`; returns that batch's paths (empty after 10 s).
  std::vector<fs::path> wait_for(const fs::path& path) {
    std::unique_lock lock(mutex_);
    std::vector<fs::path> found;
    changed_.wait_for(lock, 10s, [&] {
      for (const auto& b : batches_)
        for (const auto& p : b.paths)
          if (p == path) return found = b.paths, true;
      return false;
    });
    return found;
  }
  // A handler says it has begun, and a test waits for that: the watcher thread is then in it.
  void entered() {
    std::lock_guard lock(mutex_);
    ++entered_;
    changed_.notify_all();
  }
  bool wait_entered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return entered_ > 0; });
  }
  bool wait_for_overflow() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] {
      for (const auto& b : batches_)
        if (b.overflow) return true;
      return false;
    });
  }

  std::mutex gate;  // held by a test to keep the handler (and so the watcher thread) busy

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WatchBatch> batches_;
  int entered_ = 0;
};

TEST(Watcher, BatchesChangesOnceEach) {
  testing::TempDir dir;
  fs::create_directories(dir / "memory");
  Batches got;
  auto watcher = Watcher::start(dir.path(), 100ms, got.handler());
  ASSERT_TRUE(watcher.has_value());
  dir.write("memory/a.md", "one");
  dir.write("memory/a.md", "two");
  dir.write("b.md", "x");
  auto batch = got.wait_for(dir / "b.md");
  EXPECT_EQ(batch, (std::vector<fs::path>{dir / "memory/a.md", dir / "b.md"}));
}

TEST(Watcher, LeavesThePrivateFolderOut) {
  testing::TempDir dir;
  fs::create_directories(dir / ".quillvane");
  Batches got;
  auto watcher = Watcher::start(dir.path(), 100ms, got.handler());
  ASSERT_TRUE(watcher.has_value());
  dir.write(".quillvane/usage.sqlite", "x");
  dir.write("a.md", "x");
  dir.write(".quillvane/index.sqlite", "y");
  EXPECT_EQ(got.wait_for(dir / "a.md"), (std::vector<fs::path>{dir / "a.md"}));
}

TEST(Watcher, WatchesTheFoldersOfTheTreeButNoneBehindALink) {
  testing::TempDir dir;
  testing::TempDir outside;
  dir.write("notes/deep/deeper/a.md", "x");
  dir.write("other/b.md", "x");
  outside.write("c.md", "x");
  fs::create_directory_symlink(outside.path(), dir / "linked");
  fs::create_directory_symlink(dir / "notes/deep", dir / "notes/again");
  Batches got;
  auto watcher = Watcher::start(dir.path(), 50ms, got.handler());
  ASSERT_TRUE(watcher.has_value());
  dir.write("notes/deep/deeper/a.md", "y");
  EXPECT_FALSE(got.wait_for(dir / "notes/deep/deeper/a.md").empty());
  dir.write("other/b.md", "y");
  EXPECT_FALSE(got.wait_for(dir / "other/b.md").empty());

  // A change behind the link is no change of the tree; the one after it comes alone.
  outside.write("c.md", "y");
  dir.write("last.md", "x");
  EXPECT_EQ(got.wait_for(dir / "last.md"), (std::vector<fs::path>{dir / "last.md"}));
}

TEST(Watcher, WatchesFoldersMadeAfterTheStart) {
  testing::TempDir dir;
  Batches got;
  auto watcher = Watcher::start(dir.path(), 50ms, got.handler());
  ASSERT_TRUE(watcher.has_value());
  fs::create_directories(dir / "notes/deep");  // the new folder itself is reported
  EXPECT_FALSE(got.wait_for(dir / "notes").empty());
  dir.write("notes/deep/c.md", "x");
  EXPECT_FALSE(got.wait_for(dir / "notes/deep/c.md").empty());

  // A folder moved in from outside is watched under its new name.
  testing::TempDir outside;
  outside.write("moved/sub/d.md", "x");
  fs::rename(outside / "moved", dir / "moved");
  EXPECT_FALSE(got.wait_for(dir / "moved").empty());
  dir.write("moved/sub/e.md", "x");
  EXPECT_FALSE(got.wait_for(dir / "moved/sub/e.md").empty());

  // A folder renamed inside the tree reports its files under the new name.
  fs::rename(dir / "moved", dir / "renamed");
  EXPECT_FALSE(got.wait_for(dir / "renamed").empty());
  dir.write("renamed/sub/f.md", "x");
  EXPECT_FALSE(got.wait_for(dir / "renamed/sub/f.md").empty());
}

TEST(Watcher, ReportsALostQueueAsOverflow) {
  testing::TempDir dir;
  Batches got;
  auto handler = got.handler();
  auto watcher = Watcher::start(dir.path(), 20ms, [&](WatchBatch b) {
    got.entered();
    std::lock_guard hold(got.gate);
    handler(std::move(b));
  });
  ASSERT_TRUE(watcher.has_value());
  {
    std::unique_lock hold(got.gate);
    dir.write("first.md", "x");  // its batch blocks the watcher thread on the gate
    ASSERT_TRUE(got.wait_entered());
    // More events than the kernel queues (16384 by default) while nobody reads them.
    for (int i = 0; i < 9000; ++i) std::ofstream(dir / ("f" + std::to_string(i)));
  }
  EXPECT_TRUE(got.wait_for_overflow());
}

TEST(Watcher, RefusesARootThatIsNoFolder) {
  testing::TempDir dir;
  dir.write("file", "x");
  EXPECT_FALSE(Watcher::start(dir / "file", 50ms, [](WatchBatch) {}).has_value());
  EXPECT_FALSE(Watcher::start(dir / "missing", 50ms, [](WatchBatch) {}).has_value());
}

}  // namespace
}  // namespace qv::platform
