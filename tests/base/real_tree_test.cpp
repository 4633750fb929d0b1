/*
 * Checks that file operations on paths below a root refuse to pass through a symbolic link, while
 * ordinary paths work as usual. The fixture builds a tree and, beside it, an outside folder that
 * links in the tree lead to. Snapshots taken before and after an operation show whether a refusal
 * left anything changed on either side. The suite runs under two ways of opening paths, picked by
 * a static switch that the fixture sets before a test and resets after it.
 */
#include "base/real_tree.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "testing/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using lib::RealTree;

// Runs the test once with openat2 and once with the walk one name at a time.
class RealTreeTest : public ::testing::TestWithParam<bool> {
 protected:
  RealTreeTest() : tree(dir / "tree") {
    RealTree::prefer_openat2(GetParam());
    dir.write("outside/secret.md", "secret");
    dir.write("outside/sub/deep.md", "deep");
    dir.write("tree/real/a.md", "a");
    // One link has a relative target and leads to a file; the other is built from dir's path and
    // leads to a folder. The relative target counts from the folder holding the link, so
    // ../outside is the sibling of tree.
    fs::create_symlink("../outside/secret.md", dir / "tree/file.md");
    fs::create_symlink(dir / "outside", dir / "tree/folder");
  }
  // The switch is static and outlives the fixture, so a run with false would otherwise pass its
  // setting on to whatever test comes next.
  ~RealTreeTest() override { RealTree::prefer_openat2(true); }

  testing::TempDir dir;
  // Must stay declared after dir: members are built in this order, and the constructor makes this
  // one from a path in dir.
  RealTree tree;
};

// The message shows where the link stands. As the last name it gives "is a symbolic link"; further
// up it gives "goes through the symbolic link" and names the link, so folder/sub/deep.md reports
// folder and not sub.
TEST_P(RealTreeTest, NothingIsReachedThroughALink) {
  using Op = std::function<std::expected<void, IoError>()>;
  // Drops the value of a successful result, so operations that return text, a status or a list of
  // names all fit the one Op type; an error passes through unchanged.
  auto done = [](auto r) { return r ? std::expected<void, IoError>() : std::unexpected(r.error()); };
  struct Case {
    const char* what;
    Op op;
    const char* error;
  };
  // Several cases would do visible damage if the link were followed: opening with O_TRUNC would
  // empty deep.md, and the renames would carry files across the border. The paths of the writes
  // that need new folders also check that no folder is made before the refusal.
  const Case cases[] = {
      {"read a linked file", [&] { return done(tree.read("file.md")); }, "file.md is a symbolic link"},
      {"read in a linked folder", [&] { return done(tree.read("folder/secret.md")); },
       "folder/secret.md goes through the symbolic link folder"},
      {"open for writing", [&] { return done(tree.open("folder/sub/deep.md", O_WRONLY | O_TRUNC)); },
       "folder/sub/deep.md goes through the symbolic link folder"},
      {"open as a path", [&] { return done(tree.open("file.md", O_PATH)); }, "file.md is a symbolic link"},
      {"status", [&] { return done(tree.entry("folder/secret.md")); },
       "folder/secret.md goes through the symbolic link folder"},
      {"list a linked folder", [&] { return done(tree.names("folder")); }, "folder is a symbolic link"},
      {"list below one", [&] { return done(tree.names("folder/sub")); },
       "folder/sub goes through the symbolic link folder"},
      {"write a linked file", [&] { return tree.write("file.md", "x"); }, "file.md is a symbolic link"},
      {"write in a linked folder", [&] { return tree.write("folder/secret.md", "x"); },
       "folder/secret.md goes through the symbolic link folder"},
      {"write a new file deeper", [&] { return tree.write("folder/new/x.md", "x"); },
       "folder/new/x.md goes through the symbolic link folder"},
      {"create in a linked folder", [&] { return tree.create("folder/new.md", "x"); },
       "folder/new.md goes through the symbolic link folder"},
      {"make a folder in one", [&] { return done(tree.folder("folder/made", true)); },
       "folder/made goes through the symbolic link folder"},
      {"make the linked folder", [&] { return done(tree.folder("folder", true)); }, "folder is a symbolic link"},
      {"move a note out", [&] { return tree.rename("real/a.md", "folder/a.md"); },
       "folder/a.md goes through the symbolic link folder"},
      {"move a file in", [&] { return tree.rename("folder/secret.md", "real/secret.md"); },
       "folder/secret.md goes through the symbolic link folder"},
      {"move a linked file", [&] { return tree.rename("file.md", "real/file.md"); }, "file.md is a symbolic link"},
      {"move a linked folder", [&] { return tree.rename("folder", "real/folder"); }, "folder is a symbolic link"},
      {"remove a linked file", [&] { return tree.remove_file("file.md"); }, "file.md is a symbolic link"},
      {"remove in a linked folder", [&] { return tree.remove_file("folder/secret.md"); },
       "folder/secret.md goes through the symbolic link folder"},
      {"remove a folder in one", [&] { return tree.remove_folder("folder/sub"); },
       "folder/sub goes through the symbolic link folder"},
      {"remove a tree in one", [&] { return tree.remove_tree("folder/sub"); },
       "folder/sub goes through the symbolic link folder"},
  };
  // Both sides are recorded once and compared after each case, so an operation that reports the
  // right error but leaves a new folder or a half-done move behind is caught under its own trace.
  const auto outside = testing::snapshot(dir / "outside");
  const auto inside = testing::snapshot(dir / "tree");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.op();
    // Stops the test on an unexpected success, since reading error() from a result that holds a
    // value is undefined.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoKind::symbolic_link);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(testing::snapshot(dir / "outside"), outside);
    EXPECT_EQ(testing::snapshot(dir / "tree"), inside);
  }
  // A link at the end is what `entry` reports, and its name is taken.
  EXPECT_TRUE(S_ISLNK(tree.entry("file.md").value().st_mode));
  // create reports the taken name as already_exists, whereas write to the same link is refused as
  // symbolic_link in the table above.
  EXPECT_EQ(tree.create("file.md", "x").error().kind, IoKind::already_exists);
  EXPECT_EQ(testing::snapshot(dir / "outside"), outside);
}

TEST_P(RealTreeTest, RealPathsWork) {
  // write makes the missing folders notes and deep, and the second call replaces the content.
  // create, two lines on, refuses a file that exists.
  ASSERT_TRUE(tree.write("notes/deep/b.md", "one"));
  ASSERT_TRUE(tree.write("notes/deep/b.md", "two"));
  EXPECT_EQ(tree.read("notes/deep/b.md").value(), "two");
  EXPECT_EQ(tree.create("notes/deep/b.md", "three").error().kind, IoKind::already_exists);
  ASSERT_TRUE(tree.create("notes/c.md", "c"));
  EXPECT_EQ(tree.read("notes/missing.md").error().kind, IoKind::not_found);

  // rename also makes missing target folders, here archive/2025, but it doesn't replace a file:
  // the next call fails and both files keep their content.
  ASSERT_TRUE(tree.rename("notes/deep/b.md", "archive/2025/b.md"));
  EXPECT_EQ(tree.rename("notes/c.md", "archive/2025/b.md").error().kind, IoKind::already_exists);
  EXPECT_EQ(dir.read("tree/archive/2025/b.md"), "two");
  EXPECT_EQ(dir.read("tree/notes/c.md"), "c");
  auto names = tree.names("notes").value();
  // Sorted so that the comparison doesn't depend on the order in which the names are listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"c.md", "deep"}));
  EXPECT_TRUE(S_ISDIR(tree.entry("notes/deep").value().st_mode));

  // deep is empty by now, because its only file was renamed into the archive.
  ASSERT_TRUE(tree.remove_folder("notes/deep"));
  ASSERT_TRUE(tree.remove_file("notes/c.md"));
  EXPECT_FALSE(fs::exists(dir / "tree/notes/c.md"));
  ASSERT_TRUE(tree.folder("made/here", true));
  EXPECT_TRUE(fs::is_directory(dir / "tree/made/here"));
  // The path leads to a file that exists, so the refusal comes from the .. in it and not from a
  // failed lookup.
  EXPECT_EQ(tree.read("../outside/secret.md").error().kind, IoKind::invalid_input);
}

TEST_P(RealTreeTest, ATreeGoesWithItsLinksButNotWhatTheyPointAt) {
  dir.write("tree/gone/a.md", "a");
  dir.write("tree/gone/deep/deeper/b.md", "b");
  fs::create_symlink(dir / "outside", dir / "tree/gone/deep/to-outside");
  // From tree/gone the target ../../outside is the outside folder, so this link is a live one and
  // following it would reach a real file.
  fs::create_symlink("../../outside/secret.md", dir / "tree/gone/secret.md");
  const auto outside = testing::snapshot(dir / "outside");

  ASSERT_TRUE(tree.remove_tree("gone"));
  // symlink_status looks at the name itself. A plain exists(path) follows links and would also
  // answer false for a dangling link that was left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree/gone")));
  // A link named itself goes as the link.
  ASSERT_TRUE(tree.remove_tree("folder"));
  ASSERT_TRUE(tree.remove_tree("file.md"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree/folder")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree/file.md")));
  EXPECT_EQ(testing::snapshot(dir / "outside"), outside);
  // A real neighbour of the removed entries is still there, so the removal kept to the names it
  // was given.
  EXPECT_EQ(dir.read("tree/real/a.md"), "a");
}

// The last argument names the two runs, so a failure shows which way of opening paths it belongs
// to.
INSTANTIATE_TEST_SUITE_P(Openings, RealTreeTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& opening) { return opening.param ? "openat2" : "by_steps"; });

}  // namespace
}  // namespace qv
