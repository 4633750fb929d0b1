/*
 * Checks that opening a cortex lays out its folders, that a batch of file changes is sorted into
 * syncs and published paths, and that a running watcher carries edits through to search. Some
 * tests hand the engine a recording syncer, which shows what it was asked to sync without doing
 * the work; the git test uses the real one and then queries the index. A watcher publishes through
 * a callback while the test waits, so the tests that start one guard the published paths with a
 * mutex declared before the watcher.
 */
#include "cli/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "core/index/sync.h"
#include "core/query/search.h"
#include "testing/temp_dir.h"

namespace qv::daemon {
namespace {

namespace fs = std::filesystem;

// A sync that records what it was asked to do, and fails where told to.
struct Recorder {
  std::mutex mutex;
  int full = 0;
  std::vector<std::vector<std::string>> notes;  // one entry per call
  std::string fail_one;

  // Both callbacks hold `this`, so the recorder has to outlive every call made through the syncer.
  // Syncers made from one recorder share its counters, which lets a test compare totals across
  // batches.
  Syncer syncer() {
    return Syncer{[this](Cortex&) -> Status {
                    std::lock_guard lock(mutex);
                    ++full;
                    return {};
                  },
                  [this](Cortex&, std::span<const std::string> paths) {
                    std::lock_guard lock(mutex);
                    // Recorded before the filter below, so a path set to fail is still listed as
                    // asked for.
                    notes.emplace_back(paths.begin(), paths.end());
                    std::vector<std::string> synced;
                    for (const auto& p : paths) {
                      // A failing path is left out of the result while the call itself succeeds,
                      // so only the returned list tells the caller what was synced.
                      if (p != fail_one) synced.push_back(p);
                    }
                    return synced;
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
  // root() is expected in canonical form, so the comparison holds even where the temporary folder
  // is reached through a symlink.
  EXPECT_EQ((*cortex)->root(), fs::canonical(dir / "new" / "cortex"));
}

TEST(Engine, FailedOpeningsNameTheCortexWithTheCause) {
  testing::TempDir dir;
  dir.write("file", "x");
  fs::create_directories(dir / "c/.quillvane/index.sqlite");  // a folder where the index belongs
  for (const fs::path& path : {dir / "file", dir / "c"}) {
    auto opened = open_cortex(path, nullptr);
    ASSERT_FALSE(opened.has_value()) << path;
    // The outer message is fixed word for word, with the path as the caller gave it. Of the cause,
    // the test asks just that there is one and that it says something.
    EXPECT_EQ(opened.error().message, "opening cortex " + path.string());
    ASSERT_EQ(opened.error().causes.size(), 1u);
    EXPECT_FALSE(opened.error().causes[0].empty());
  }
}

TEST(Engine, AnUnusableUsageLogOnlyWarns) {
  testing::TempDir dir;
  // The same obstacle in place of index.sqlite stops the opening in the test above; here the
  // cortex must still come back.
  fs::create_directories(dir / "c/.quillvane/usage.sqlite");  // a folder where the file belongs
  ::testing::internal::CaptureStderr();
  auto cortex = open_cortex(dir / "c", nullptr);
  // Fetching the text also ends the capture, so failures reported below reach the real stderr.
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
  // These two exist as regular files, so they stand for files that aren't notes rather than for
  // paths that have vanished.
  std::ofstream(root / "notes/readme.txt") << "x";
  std::ofstream(root / "notes/UPPER.MD") << "x";
  rec.fail_one = "notes/broken.md";

  platform::WatchBatch batch;
  // The three .md notes go to the syncer, and broken.md then drops out because the sync didn't
  // return it. img.png is published without being handed to the note sync. The two missing names
  // without an extension count as folders that went away. What lies in .quillvane or .trash, the
  // .tmp file, readme.txt, UPPER.MD, the root itself and the path outside it are dropped. The
  // published order is that of the batch.
  batch.paths = {root / "notes/a.md",
                 root / ".quillvane/index.sqlite",
                 root / ".trash/old.md",
                 root / "notes/.a.md.x1.tmp",
                 root / "assets/img.png",
                 root / "notes/readme.txt",
                 root / "notes/UPPER.MD",
                 root / "gone-folder",
                 root / "notes/broken.md",
                 root / "other-gone-folder",
                 root / "notes/b.md",
                 root,
                 dir / "elsewhere.md"};
  auto kept = on_change_batch(*cortex, batch, rec.syncer());
  EXPECT_EQ(kept, (std::vector<std::string>{"notes/a.md", "assets/img.png", "gone-folder", "other-gone-folder",
                                            "notes/b.md"}));
  // The notes of a batch are synced together, and its folders by one full sync.
  EXPECT_EQ(rec.notes, (std::vector<std::vector<std::string>>{{"notes/a.md", "notes/broken.md", "notes/b.md"}}));
  EXPECT_EQ(rec.full, 1);

  platform::WatchBatch lost;
  // No paths are given, so the flag alone has to raise the count of full syncs from 1 to 2.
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
  // Locals are destroyed in reverse order: this lock is released first, then the watcher goes,
  // while the mutex, the condition variable and the vector its callback uses still exist.
  std::unique_lock lock(mutex);
  // The predicate is tested before the first wait, so a publication that came earlier isn't
  // missed. It looks for the path instead of comparing the whole list, which may hold repeats or
  // other paths.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] {
    return std::find(published.begin(), published.end(), "notes/a.md") != published.end();
  }));
}

// True when git exits with 0; its output is discarded. `args` reaches the shell as written, so it
// can hold several words, while the repo path stands in single quotes and must not contain one.
bool git(const fs::path& repo, const std::string& args) {
  return std::system(fmt::format("git -C '{}' {} >/dev/null 2>&1", repo.string(), args).c_str()) == 0;
}

TEST(Engine, ABranchSwitchReachesSearchWhole) {
  // A cortex kept in git, and a branch that rewrites a third of its notes (each gains a marker
  // word), renames some (half of them with a front-matter id, which moves with the note) and
  // deletes some: more notes than one transaction of the watcher takes.
  testing::TempDir dir;
  const fs::path root = dir / "c";
  fs::create_directories(root / "notes");
  constexpr int kNotes = 600;
  auto path_of = [](int i) { return fmt::format("notes/n{}.md", i); };
  auto renamed_path = [](int i) { return fmt::format("notes/n{}-renamed.md", i); };
  for (int i = 0; i < kNotes; ++i) {
    // Even notes get the front-matter id. The closing x keeps the words distinct: w1 is a prefix
    // of w10, but w1x isn't one of w10x. The temporary stream closes at the end of the statement,
    // so the file is complete before git reads it.
    std::ofstream(root / path_of(i)) << (i % 2 == 0 ? fmt::format("---\nid: n{}\n---\n", i) : "")
                                     << fmt::format("# Note {}\n\nThe word w{}x.\n", i, i);
  }
  std::ofstream(root / ".gitignore") << ".quillvane/\n";
  // Passing an identity lets the commits work on a machine where git has none configured.
  const std::string who = "-c user.name=test -c user.email=test@127.0.0.1";
  ASSERT_TRUE(git(root, "init -q -b main"));
  ASSERT_TRUE(git(root, "add -A") && git(root, who + " commit -q -m notes") && git(root, "checkout -q -b changes"));
  std::vector<int> rewritten, renamed, deleted;
  // Of 600 notes, 200 are rewritten, 40 renamed (numbers 1, 2, 31, 32 and so on) and 40 deleted
  // (4, 5, 34, 35 and so on). None of the remainders 1, 2, 4 and 5 is a multiple of 3, so the
  // first branch never takes a note meant for the others.
  for (int i = 0; i < kNotes; ++i) {
    if (i % 3 == 0) {
      std::ofstream(root / path_of(i), std::ios::app) << fmt::format("\nOn the branch: m{}x.\n", i);
      rewritten.push_back(i);
    } else if (i % 30 == 1 || i % 30 == 2) {
      fs::rename(root / path_of(i), root / renamed_path(i));
      renamed.push_back(i);
    } else if (i % 30 == 4 || i % 30 == 5) {
      fs::remove(root / path_of(i));
      deleted.push_back(i);
    }
  }
  // Going back to main leaves the old notes on disk, so the later checkout is the change under
  // test.
  ASSERT_TRUE(git(root, "add -A") && git(root, who + " commit -q -m changes") && git(root, "checkout -q main"));

  auto cortex = open_cortex(root, nullptr).value();
  // The index has to hold main's notes before the switch; otherwise a deleted note would be absent
  // from search without any work by the watcher.
  ASSERT_TRUE(sync(*cortex));
  std::mutex mutex;
  std::set<std::string> published;
  auto watcher = watch_cortex(
      cortex,
      [&](const std::vector<std::string>& paths) {
        std::lock_guard lock(mutex);
        published.insert(paths.begin(), paths.end());
      },
      core_syncer());
  ASSERT_TRUE(watcher);
  ASSERT_TRUE(git(root, "checkout -q changes"));

  auto found = [&](const std::string& word) {
    std::set<std::string> paths;
    auto outcome = ops::search(*cortex, SearchQuery{.query = word});
    // This also runs inside the polling loop, so a search that fails during the switch fails the
    // test even if a later one succeeds.
    EXPECT_TRUE(outcome.has_value());
    if (outcome) {
      for (const auto& hit : outcome->hits) paths.insert(hit.path);
    }
    return paths;
  };
  using Paths = std::set<std::string>;
  // Every changed path is published: the rewritten, both paths of the renamed, the deleted.
  Paths changed;
  for (int i : rewritten) changed.insert(path_of(i));
  for (int i : renamed) changed.insert({path_of(i), renamed_path(i)});
  for (int i : deleted) changed.insert(path_of(i));
  auto unpublished = [&] {
    std::lock_guard lock(mutex);
    Paths missing;
    // set_difference needs both ranges sorted, which std::set guarantees.
    std::set_difference(changed.begin(), changed.end(), published.begin(), published.end(),
                        std::inserter(missing, missing.end()));
    return missing;
  };
  auto switched = [&] {
    return std::all_of(rewritten.begin(), rewritten.end(),
                       [&](int i) { return found(fmt::format("m{}x", i)) == Paths{path_of(i)}; }) &&
           std::all_of(renamed.begin(), renamed.end(),
                       [&](int i) { return found(fmt::format("w{}x", i)) == Paths{renamed_path(i)}; }) &&
           std::all_of(deleted.begin(), deleted.end(), [&](int i) { return found(fmt::format("w{}x", i)).empty(); });
  };
  // However long the watcher takes on a slow machine; what is checked is the result.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The searches start only once every changed path is published, because && stops at the first
  // false operand. At the deadline the loop just ends, and the checks below report which paths are
  // wrong.
  while (!(unpublished().empty() && switched()) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  for (int i : rewritten) EXPECT_EQ(found(fmt::format("m{}x", i)), Paths{path_of(i)});
  for (int i : renamed) EXPECT_EQ(found(fmt::format("w{}x", i)), Paths{renamed_path(i)});
  for (int i : deleted) EXPECT_EQ(found(fmt::format("w{}x", i)), Paths{});
  EXPECT_EQ(unpublished(), Paths{});
}

TEST(Engine, HostOpenerSharesOneEnginePerFolderAndRetriesFailures) {
  testing::TempDir dir;
  EngineOpener opener(nullptr, Recorder().syncer());
  dir.write("c", "a file where the cortex should be");
  // The failed opening must not be remembered: once the file is gone, the same path opens.
  EXPECT_FALSE(opener.open(dir / "c", nullptr).has_value());
  fs::remove(dir / "c");
  auto first = opener.open(dir / "c", nullptr);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // Another spelling of the same folder must lead to the same engine, which the pointer comparison
  // below shows.
  auto again = opener.open(dir / "c/../c/.", nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(first->get(), again->get());
}

}  // namespace
}  // namespace qv::daemon
