/*
 * Runs the actions a person can take on their own notes: creating, saving, renaming and trashing
 * notes and folders. Each test calls an operation, takes the path it returns and checks the file,
 * the index or the error text behind it. Names already in use are numbered for notes, and folders
 * managed by agents are refused. Files written by hand are synced where a test relies on the
 * index.
 */
#include "core/ops/user_notes.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/index/cortex_fixture.h"
#include "core/index/sync.h"
#include "core/ops/reading.h"

namespace qv {
namespace {

class UserNotesTest : public index::testing::CortexFixture {
 protected:
  const Actor person = Actor::human();
  std::string body_of(const std::string& rel) {
    auto text = dir_.read(std::filesystem::path("cortex") / rel);
    // The closing fence with its newlines is 5 characters long, so the body starts right after it.
    // Text without a fence is returned whole.
    auto end = text.find("\n---\n");
    return end == std::string::npos ? text : text.substr(end + 5);
  }
};

TEST_F(UserNotesTest, CreateNoteNumbersFileAndHeadingAlike) {
  // Slashes around the folder are dropped, so "/Projects/" and "Projects" are the same place and
  // the second note below collides with the first.
  auto first = create_note(*cortex_, person, "/Projects/", "Launch plan", std::nullopt);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, "Projects/Launch plan.md");
  EXPECT_EQ(body_of(*first), "\n# Launch plan\n\n");
  auto second = create_note(*cortex_, person, "Projects", "Launch plan", std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "Projects/Launch plan (1).md");
  EXPECT_EQ(body_of(*second), "\n# Launch plan (1)\n\n");
  EXPECT_TRUE(*find_note(*cortex_, "Projects/Launch plan (1).md"));

  EXPECT_EQ(create_note(*cortex_, person, "", "", std::nullopt).value_or("<error>"), "untitled.md");
  EXPECT_EQ(create_note(*cortex_, person, "", "", std::nullopt).value_or("<error>"), "untitled (1).md");
  // An empty title falls back to "untitled" for the file name alone. The heading is built from the
  // empty title plus the number, hence the two spaces.
  EXPECT_EQ(body_of("untitled (1).md"), "\n#  (1)\n\n");

  // An empty body is not the same as none: nullopt writes a heading, while an empty string leaves
  // nothing after the frontmatter.
  auto empty_body = create_note(*cortex_, person, "", "Bare", std::string());
  ASSERT_TRUE(empty_body);
  EXPECT_EQ(body_of(*empty_body), "");

  auto managed = create_note(*cortex_, person, "memory", "x", std::nullopt);
  ASSERT_FALSE(managed);
  EXPECT_EQ(managed.error().kind(), CoreError::Kind::AccessDenied);
  EXPECT_FALSE(create_note(*cortex_, person, "../out", "x", std::nullopt));
}

TEST_F(UserNotesTest, CaseOnlyNamesAreTwoNotes) {
  write("Plan.md", "# Plan\n");
  // The names differ just in case, yet "plan" is numbered. On a file system that ignores case it
  // would otherwise name the existing file.
  auto other = create_note(*cortex_, person, "", "plan", std::nullopt);
  ASSERT_TRUE(other);
  EXPECT_EQ(*other, "plan (1).md");
  EXPECT_EQ(dir_.read("cortex/Plan.md"), "# Plan\n");
}

TEST_F(UserNotesTest, SaveNote) {
  auto txt = save_note(*cortex_, person, "notes/a.txt", "x");
  ASSERT_FALSE(txt);
  EXPECT_EQ(txt.error().message(), "invalid path: notes/a.txt is not a .md file");
  // The extension is matched without regard to case, missing folders are created, and the text is
  // stored as given.
  ASSERT_TRUE(save_note(*cortex_, person, "notes/deep/a.MD", "# A\n"));
  EXPECT_EQ(dir_.read("cortex/notes/deep/a.MD"), "# A\n");
  EXPECT_EQ(save_note(*cortex_, person, "memory/a.md", "x").error().message(),
            "access denied: memory/ is managed by your agents; ask an agent to change it");
}

TEST_F(UserNotesTest, FoldersAndTrash) {
  EXPECT_EQ(create_folder(*cortex_, person, "/").error().message(), "invalid input: folder name is empty");
  EXPECT_EQ(create_folder(*cortex_, person, "a/b/c/").value_or("<error>"), "a/b/c");
  // Creating a folder that already exists succeeds.
  EXPECT_TRUE(create_folder(*cortex_, person, "a/b"));

  write("Ideas/x.md", "# x\n");
  ASSERT_TRUE(sync(*cortex_));
  EXPECT_EQ(delete_note(*cortex_, person, "Ideas/x.md").value_or("<error>"), ".trash/Ideas/x.md");
  // A trashed note must leave the index as well as its folder.
  EXPECT_FALSE(*find_note(*cortex_, "Ideas/x.md"));
  write("Ideas/x.md", "# x again\n");
  // The first x.md is still in the trash, so the second is numbered and both can be restored.
  EXPECT_EQ(delete_note(*cortex_, person, "Ideas/x.md").value_or("<error>"), ".trash/Ideas/x (1).md");
  EXPECT_EQ(delete_note(*cortex_, person, "Ideas/x.md").error().kind(), CoreError::Kind::NotFound);

  // A folder is never trashed as if it were a note.
  EXPECT_EQ(delete_note(*cortex_, person, "Ideas").error().message(), "invalid path: Ideas is not a .md file");

  write("Projects/p.md", "# p\n");
  write(".trash/Projects/old.md", "# old\n");
  ASSERT_TRUE(sync(*cortex_));
  // The folder moves as a whole, and its name is numbered because .trash/Projects exists; the two
  // are not merged.
  EXPECT_EQ(delete_folder(*cortex_, person, "Projects").value_or("<error>"), ".trash/Projects (1)");
  EXPECT_FALSE(*find_note(*cortex_, "Projects/p.md"));
  // An empty path would mean the cortex itself, so it is refused.
  EXPECT_EQ(delete_folder(*cortex_, person, "").error().message(), "invalid input: not a folder");
}

TEST_F(UserNotesTest, Renames) {
  write("Notes/Sketch.md", "---\ntitle: Launch plan\n---\n\n# Sketch\n");
  write("Plan.md", "# Plan\n");
  ASSERT_TRUE(sync(*cortex_));

  // The new file name comes from the title in the frontmatter, not from the "# Sketch" heading.
  auto moved = rename_to_title(*cortex_, person, "Notes/Sketch.md");
  ASSERT_TRUE(moved) << moved.error().message();
  EXPECT_EQ(moved->path, "Notes/Launch plan.md");
  EXPECT_TRUE(moved->undo);
  auto again = rename_to_title(*cortex_, person, "Notes/Launch plan.md");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, "Notes/Launch plan.md");
  // The name already fits the title, so nothing moves and there is nothing to undo.
  EXPECT_FALSE(again->undo);

  // Spaces are trimmed and runs of them reduced to one. The heading is rewritten along with the
  // file name.
  auto titled = rename_note(*cortex_, person, "Plan.md", "  Q3   review  ");
  ASSERT_TRUE(titled) << titled.error().message();
  EXPECT_EQ(titled->path, "Q3 review.md");
  EXPECT_EQ(dir_.read("cortex/Q3 review.md"), "# Q3 review\n");
  // Slashes cannot be part of a name, and nothing is left without them.
  EXPECT_EQ(rename_note(*cortex_, person, "Q3 review.md", "//").error().message(), "invalid input: the name is empty");
  // A link takes its name like any file: the note is numbered past it, the link stays.
  dir_.write("outside.md", "outside");
  std::filesystem::create_symlink(dir_.path() / "outside.md", root_ / "Q4 review.md");
  EXPECT_EQ(rename_note(*cortex_, person, "Q3 review.md", "Q4 review").value().path, "Q4 review (1).md");
  EXPECT_TRUE(std::filesystem::is_symlink(root_ / "Q4 review.md"));

  ASSERT_TRUE(create_folder(*cortex_, person, "Projects"));
  ASSERT_TRUE(create_folder(*cortex_, person, "Archive"));
  // Renaming a folder to its own name succeeds without an undo.
  EXPECT_FALSE(rename_folder(*cortex_, person, "Projects", "Projects")->undo);
  // Unlike a note, a folder is not numbered past a taken name; the rename is refused and Projects
  // stays, as the next call shows.
  EXPECT_EQ(rename_folder(*cortex_, person, "Projects", "Archive").error().message(),
            "invalid input: Archive already exists");
  EXPECT_EQ(rename_folder(*cortex_, person, "Projects", "Later")->path, "Later");
}

}  // namespace
}  // namespace qv
