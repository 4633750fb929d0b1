/*
 * Exercises lib::write_atomic and lib::write_new on real files in a temporary folder, covering
 * content, links, permission bits, refusals and competing writers. Several cases also compare the
 * folder's whole listing with the names expected, so a temporary file left behind fails them even
 * when the content is right.
 */
#include "base/atomic_write.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // A directory iterator promises no order, and the tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  // The mask drops the file type: 0100644 becomes 0644. A path that can't be read gives 0, as the
  // struct starts zeroed.
  return st.st_mode & 07777;
}

TEST(AtomicWriteTest, CreatesMissingFoldersAndReplacesContent) {
  testing::TempDir dir;
  auto target = dir / "a/b/Plan.md";
  ASSERT_TRUE(lib::write_atomic(target, "first"));
  EXPECT_EQ(dir.read("a/b/Plan.md"), "first");
  // Empty content is a write like any other: the file stays, with nothing in it.
  ASSERT_TRUE(lib::write_atomic(target, ""));
  EXPECT_EQ(dir.read("a/b/Plan.md"), "");
  EXPECT_EQ(names_in(dir / "a/b"), std::vector<std::string>{"Plan.md"});
}

TEST(AtomicWriteTest, TargetWithoutFinalNameIsRefused) {
  testing::TempDir dir;
  auto target = dir / "notes/..";
  auto r = lib::write_atomic(target, "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, IoKind::invalid_input);
  EXPECT_EQ(r.error().message, target.string() + " isn't a file path");
  // The refusal has to come before missing parent folders are made, or "notes" would be left
  // behind.
  EXPECT_FALSE(fs::exists(dir / "notes"));
}

TEST(AtomicWriteTest, FailedRenameLeavesTargetAndNoTemporaryFile) {
  testing::TempDir dir;
  // A folder in the target's place cannot be replaced by a file.
  dir.write("target/inside.md", "old");
  auto r = lib::write_atomic(dir / "target", "new");
  ASSERT_FALSE(r);
  // Linux's own text for error 21, so the system's reason must reach the caller unchanged.
  EXPECT_EQ(r.error().message, "Is a directory (os error 21)");
  EXPECT_EQ(dir.read("target/inside.md"), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
}

TEST(AtomicWriteTest, SymlinkStaysAndItsDestinationGetsTheContent) {
  testing::TempDir dir;
  dir.write("real/note.md", "old");
  fs::create_directories(dir / "links");
  // A relative link is resolved from the folder holding it, so note.md leads to links/hop.md and
  // from there to real/note.md.
  fs::create_symlink("../real/note.md", dir / "links/hop.md");
  fs::create_symlink("hop.md", dir / "links/note.md");  // a chain of two
  ASSERT_TRUE(lib::write_atomic(dir / "links/note.md", "new"));
  EXPECT_TRUE(fs::is_symlink(dir / "links/note.md"));
  EXPECT_TRUE(fs::is_symlink(dir / "links/hop.md"));
  EXPECT_EQ(dir.read("real/note.md"), "new");
  EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"note.md"});
}

TEST(AtomicWriteTest, LinkLoopWritesOverTheGivenPath) {
  testing::TempDir dir;
  // Each link points at the other, so following them never reaches a file; the write then replaces
  // the link "a" itself.
  fs::create_symlink("b", dir / "a");
  fs::create_symlink("a", dir / "b");
  ASSERT_TRUE(lib::write_atomic(dir / "a", "x"));
  EXPECT_FALSE(fs::is_symlink(dir / "a"));
  EXPECT_EQ(dir.read("a"), "x");
}

TEST(AtomicWriteTest, PermissionBits) {
  testing::TempDir dir;
  // The mask belongs to the whole process and decides a new file's bits: 0666 without 022 is 0644.
  // It is fixed here so the result doesn't depend on who runs the test, and put back at the end.
  mode_t old_mask = ::umask(022);
  ASSERT_TRUE(lib::write_atomic(dir / "new.json", "{}"));
  EXPECT_EQ(mode_of(dir / "new.json"), 0644u);

  dir.write("kept.md", "x");
  // 0640 differs from the 0644 a new file would get, so the check below can tell kept bits from
  // default ones.
  fs::permissions(dir / "kept.md", static_cast<fs::perms>(0640));
  ASSERT_TRUE(lib::write_atomic(dir / "kept.md", "y"));
  EXPECT_EQ(mode_of(dir / "kept.md"), 0640u);

  // owner_only wins over the bits the file already has, 0640 here, as well as over the mask for a
  // new file.
  ASSERT_TRUE(lib::write_atomic(dir / "kept.md", "token", lib::FileAccess::owner_only));
  EXPECT_EQ(mode_of(dir / "kept.md"), 0600u);
  ASSERT_TRUE(lib::write_atomic(dir / "server.json", "token", lib::FileAccess::owner_only));
  EXPECT_EQ(mode_of(dir / "server.json"), 0600u);
  ::umask(old_mask);
}

TEST(AtomicWriteTest, ConcurrentWritersNeverMix) {
  testing::TempDir dir;
  auto target = dir / "busy.md";
  // Written before the reader starts, so its first read already finds a full file.
  ASSERT_TRUE(lib::write_atomic(target, std::string(100000, 'a')));
  std::atomic<bool> stop{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!stop) {
      std::string s = dir.read("busy.md");
      // Each writer uses one letter, b to e, so a whole version has 100000 equal characters; a
      // short read or a second letter counts as mixed. The size is compared first, so s[0] is
      // never taken from an empty string.
      if (s.size() != 100000 || s.find_first_not_of(s[0]) != std::string::npos) ++mixed;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) ASSERT_TRUE(lib::write_atomic(target, std::string(100000, char('b' + w))));
    });
  }
  for (auto& t : writers) t.join();
  // Set only after the writers have been joined, so the reader keeps looking throughout their 200
  // writes.
  stop = true;
  reader.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"busy.md"});
}

TEST(AtomicWriteTest, WriteNewNeverReplaces) {
  testing::TempDir dir;
  ASSERT_TRUE(lib::write_new(dir / "assets/a.png", "one"));
  EXPECT_EQ(dir.read("assets/a.png"), "one");
  auto again = lib::write_new(dir / "assets/a.png", "two");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, IoKind::already_exists);
  EXPECT_EQ(dir.read("assets/a.png"), "one");
  fs::create_symlink(dir / "elsewhere.png", dir / "assets/b.png");  // a dangling link is taken too
  EXPECT_FALSE(lib::write_new(dir / "assets/b.png", "two"));
  // The link's destination must not appear either: a write that followed the link would have
  // created it.
  EXPECT_FALSE(fs::exists(dir / "elsewhere.png"));
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces.
  EXPECT_EQ(names_in(dir / "assets"), (std::vector<std::string>{"a.png", "b.png"}));
}

}  // namespace
}  // namespace qv
