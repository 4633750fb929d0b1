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
  bool fail_full = false;
  std::string fail_one;

  Syncer syncer() {
    return Syncer{[this](Cortex&) -> Status {
                    std::lock_guard lock(mutex);
                    ++full;
                    if (fail_full) return fail(CoreError::sqlite("disk I/O error"));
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

TEST(Engine, OpeningMakesTheLayoutAndSyncsOnce) {
  testing::TempDir dir;
  Recorder rec;
  auto cortex = open_cortex(dir / "new" / "cortex", nullptr, rec.syncer());
  ASSERT_TRUE(cortex.has_value()) << cortex.error().message;
  for (const char* sub : {"memory", "decisions", "facts", "assets", ".quillvane"}) {
    EXPECT_TRUE(fs::is_directory(dir / "new" / "cortex" / sub)) << sub;
  }
  EXPECT_TRUE(fs::exists(dir / "new/cortex/.quillvane/index.sqlite"));
  EXPECT_TRUE(fs::exists(dir / "new/cortex/.quillvane/usage.sqlite"));
  EXPECT_EQ((*cortex)->root(), fs::canonical(dir / "new" / "cortex"));
  EXPECT_EQ(rec.full, 1);
}

TEST(Engine, FailedStepsNameTheCortexWithTheCause) {
  testing::TempDir dir;
  Recorder rec;
  rec.fail_full = true;
  auto synced = open_cortex(dir / "c", nullptr, rec.syncer());
  ASSERT_FALSE(synced.has_value());
  EXPECT_EQ(synced.error().message, "opening cortex " + (dir / "c").string());
  EXPECT_EQ(synced.error().causes, std::vector<std::string>{"index error: disk I/O error"});

  dir.write("file", "x");
  auto not_folder = open_cortex(dir / "file", nullptr, Recorder().syncer());
  ASSERT_FALSE(not_folder.has_value());
  EXPECT_EQ(not_folder.error().message, "opening cortex " + (dir / "file").string());
  ASSERT_EQ(not_folder.error().causes.size(), 1u);
  EXPECT_TRUE(not_folder.error().causes[0].starts_with("io error: ")) << not_folder.error().causes[0];
}

TEST(Engine, AnUnusableUsageLogOnlyWarns) {
  testing::TempDir dir;
  fs::create_directories(dir / "c/.quillvane/usage.sqlite");  // a folder where the file belongs
  Recorder rec;
  ::testing::internal::CaptureStderr();
  auto cortex = open_cortex(dir / "c", nullptr, rec.syncer());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(cortex.has_value());
  EXPECT_TRUE(err.starts_with("quillvane: usage log unavailable: index error: ")) << err;
}

TEST(Engine, BatchRulesSyncAndKeepTheRightPaths) {
  testing::TempDir dir;
  Recorder rec;
  auto cortex = open_cortex(dir / "c", nullptr, rec.syncer()).value();
  const fs::path root = cortex->root();
  fs::create_directories(root / "notes");
  std::ofstream(root / "notes/readme.txt") << "x";
  std::ofstream(root / "notes/UPPER.MD") << "x";
  rec.fail_one = "notes/broken.md";
  rec.full = 0;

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
  auto cortex = open_cortex(dir / "c", nullptr, rec.syncer()).value();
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
  Recorder rec;
  rec.fail_full = true;
  EngineOpener opener(nullptr, rec.syncer());
  EXPECT_FALSE(opener.open(dir / "c", nullptr).has_value());
  rec.fail_full = false;
  auto first = opener.open(dir / "c", nullptr);
  ASSERT_TRUE(first.has_value());
  auto again = opener.open(dir / "c/../c/.", nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(first->get(), again->get());
  EXPECT_EQ(rec.full, 2);  // the failed opening, then one for the shared engine
}

}  // namespace
}  // namespace qv::daemon
