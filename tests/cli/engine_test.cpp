#include "cli/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "testing/temp_dir.h"

namespace qv::daemon {
namespace {

namespace fs = std::filesystem;

// A sync that records what it was asked to do, and fails where told to.
struct Recorder {
  std::mutex mutex;
  int full = 0;
  std::vector<std::string> one;
  std::string fail_one;

  Syncer syncer() {
    return Syncer{[this](Cortex&) -> Status {
                    std::lock_guard lock(mutex);
                    ++full;
                    return {};
                  },
                  [this](Cortex&, std::string_view rel) -> Status {
                    std::lock_guard lock(mutex);
                    one.emplace_back(rel);
                    if (rel == fail_one) return fail(CoreError::io(IoKind::other, "gone"));
                    return {};
                  }};
  }
};

TEST(Engine, OpeningMakesTheLayout) {
  testing::TempDir dir;
  auto cortex = open_cortex(dir / "new" / "cortex", nullptr);
  ASSERT_TRUE(cortex.has_value()) << cortex.error().message;
  for (const char* sub : {"memory", "decisions", "facts", "assets", ".quillvane"}) {
    EXPECT_TRUE(fs::is_directory(dir / "new" / "cortex" / sub)) << sub;
  }
  EXPECT_TRUE(fs::exists(dir / "new/cortex/.quillvane/index.sqlite"));
  EXPECT_TRUE(fs::exists(dir / "new/cortex/.quillvane/usage.sqlite"));
  EXPECT_EQ((*cortex)->root(), fs::canonical(dir / "new" / "cortex"));
}

TEST(Engine, FailedOpeningsNameTheCortexWithTheCause) {
  testing::TempDir dir;
  dir.write("file", "x");
  fs::create_directories(dir / "c/.quillvane/index.sqlite");  // a folder where the index belongs
  for (const fs::path& path : {dir / "file", dir / "c"}) {
    auto opened = open_cortex(path, nullptr);
    ASSERT_FALSE(opened.has_value()) << path;
    EXPECT_EQ(opened.error().message, "opening cortex " + path.string());
    ASSERT_EQ(opened.error().causes.size(), 1u);
    EXPECT_FALSE(opened.error().causes[0].empty());
  }
}

TEST(Engine, AnUnusableUsageLogOnlyWarns) {
  testing::TempDir dir;
  fs::create_directories(dir / "c/.quillvane/usage.sqlite");  // a folder where the file belongs
  ::testing::internal::CaptureStderr();
  auto cortex = open_cortex(dir / "c", nullptr);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(cortex.has_value());
  EXPECT_TRUE(err.starts_with("quillvane: usage log unavailable: index error: ")) << err;
}

TEST(Engine, BatchRulesSyncAndKeepTheRightPaths) {
  testing::TempDir dir;
  Recorder rec;
  auto cortex = open_cortex(dir / "c", nullptr).value();
  const fs::path root = cortex->root();
  fs::create_directories(root / "notes");
  std::ofstream(root / "notes/readme.txt") << "x";
  std::ofstream(root / "notes/UPPER.MD") << "x";
  rec.fail_one = "notes/broken.md";

  platform::WatchBatch batch;
  batch.paths = {root / "notes/a.md",
                 root / ".quillvane/index.sqlite",
                 root / ".trash/old.md",
                 root / "notes/.a.md.x1.tmp",
                 root / "assets/img.png",
                 root / "notes/readme.txt",
                 root / "notes/UPPER.MD",
                 root / "gone-folder",
                 root / "notes/broken.md",
                 root,
                 dir / "elsewhere.md"};
  auto kept = on_change_batch(*cortex, batch, rec.syncer());
  EXPECT_EQ(kept, (std::vector<std::string>{"notes/a.md", "assets/img.png", "gone-folder"}));
  EXPECT_EQ(rec.one, (std::vector<std::string>{"notes/a.md", "notes/broken.md"}));
  EXPECT_EQ(rec.full, 1);

  platform::WatchBatch lost;
  lost.overflow = true;
  EXPECT_TRUE(on_change_batch(*cortex, lost, rec.syncer()).empty());
  EXPECT_EQ(rec.full, 2);  // a lost queue is one full sync, not a dropped batch
}

TEST(Engine, WatcherPublishesEditedNotes) {
  testing::TempDir dir;
  Recorder rec;
  auto cortex = open_cortex(dir / "c", nullptr).value();
  fs::create_directories(cortex->root() / "notes");
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> published;
  auto watcher = watch_cortex(
      cortex,
      [&](const std::vector<std::string>& paths) {
        std::lock_guard lock(mutex);
        published.insert(published.end(), paths.begin(), paths.end());
        cv.notify_all();
      },
      rec.syncer());
  ASSERT_TRUE(watcher);
  std::ofstream(cortex->root() / "notes/a.md") << "# A\n";
  std::unique_lock lock(mutex);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
    return std::find(published.begin(), published.end(), "notes/a.md") != published.end();
  }));
}

TEST(Engine, HostOpenerSharesOneEnginePerFolderAndRetriesFailures) {
  testing::TempDir dir;
  EngineOpener opener(nullptr, Recorder().syncer());
  dir.write("c", "a file where the cortex should be");
  EXPECT_FALSE(opener.open(dir / "c", nullptr).has_value());
  fs::remove(dir / "c");
  auto first = opener.open(dir / "c", nullptr);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  auto again = opener.open(dir / "c/../c/.", nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(first->get(), again->get());
}

}  // namespace
}  // namespace qv::daemon
