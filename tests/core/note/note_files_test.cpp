/*
 * Checks how notes are created under free names and rewritten on disk, using a temporary cortex
 * from the base fixture. Tests put files in place with write, call the function and read the
 * result back through dir_. Files become known to the index only when a test calls sync, which
 * lets the numbering test mix indexed and unindexed notes.
 */
#include "core/note/note_files.h"

#include <gtest/gtest.h>

#include "core/index/cortex_fixture.h"
#include "core/index/sync.h"

namespace qv::ops {
namespace {

class NoteFiles : public index::testing::CortexFixture {
 protected:
  // Turns the heading it is given into the note's whole text. The heading carries the final name,
  // number included, so a test can see from the file's content which name was chosen.
  TextFor text_ = [](std::string_view heading) { return "# " + std::string(heading) + "\n"; };
};

TEST_F(NoteFiles, NameTakenByFileLinkOrLetterCase) {
  write("memory/Plan.md", "x");
  EXPECT_TRUE(name_taken(*cortex_, "memory/Plan.md"));
  EXPECT_TRUE(name_taken(*cortex_, "memory/plan.md"));
  EXPECT_TRUE(name_taken(*cortex_, "memory/PLAN.md"));
  EXPECT_FALSE(name_taken(*cortex_, "memory/Plan 2.md"));
  EXPECT_FALSE(name_taken(*cortex_, "other/plan.md"));
  // The same file under another letter case is free for itself (a rename that changes case).
  EXPECT_FALSE(name_taken(*cortex_, "memory/plan.md", "memory/Plan.md"));
  // The link's target does not exist, so a check that follows links would find nothing; the name
  // is taken all the same.
  std::filesystem::create_symlink(root_ / "nowhere", root_ / "memory/Dangling.md");
  EXPECT_TRUE(name_taken(*cortex_, "memory/Dangling.md"));
}

TEST_F(NoteFiles, CreatesAtTheFirstFreeName) {
  write("memory/A.md", "old");
  // This takes the name "A (1)" in another letter case, so the first free one is "A (2)".
  write("memory/a (1).md", "old");
  auto path = create_free_note(*cortex_, "memory", "A", text_);
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "memory/A (2).md");
  EXPECT_EQ(dir_.read("cortex/memory/A (2).md"), "# A (2)\n");
  EXPECT_EQ(dir_.read("cortex/memory/A.md"), "old");
}

TEST_F(NoteFiles, NumbersContinueAfterGapsAndUnindexedFiles) {
  write("decisions/0001 A.md", "---\nid: d1\n---\n");
  write("decisions/0002 B.md", "---\nid: d2\n---\n");
  write("decisions/0007 C.md", "---\nid: d7\n---\n");
  write("decisions/notes.md", "---\nid: dn\n---\n");
  ASSERT_TRUE(qv::sync(*cortex_));
  // Written after the sync, so this number can be found only on disk. The next number is one above
  // the highest in use, 8, and the gap from 3 to 6 is not filled.
  write("decisions/0008 Next step.md", "not indexed yet");
  auto path = create_numbered_note(*cortex_, Folder::decisions, "decisions", "Next step!", text_);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_EQ(*path, "decisions/0009 Next step.md");
  EXPECT_EQ(dir_.read("cortex/decisions/0009 Next step.md"), "# 0009 Next step\n");
  EXPECT_EQ(dir_.read("cortex/decisions/0008 Next step.md"), "not indexed yet");
}

TEST_F(NoteFiles, FirstNumberAndTopicFolders) {
  auto first = create_numbered_note(*cortex_, Folder::facts, "facts/billing", "Billing runs on the 1st", text_);
  EXPECT_EQ(*first, "facts/billing/0001 Billing runs on the 1st.md");
  ASSERT_TRUE(qv::sync(*cortex_));
  // Numbers are shared by the whole facts folder: 0001 in facts/billing makes this one 0002,
  // although facts itself holds no note yet.
  EXPECT_EQ(*create_numbered_note(*cortex_, Folder::facts, "facts", "Other", text_), "facts/0002 Other.md");
}

TEST_F(NoteFiles, RewriteRedoesTheChangeOnANewerText) {
  write("memory/N.md", "one\n");
  int calls = 0;
  // The callback may run more than once, so it must build its result from the text it is given.
  // Here the first result, made from "one", is dropped because the file changed meanwhile; the
  // second run starts from "edited" and the editor's text survives.
  auto s = rewrite_note(*cortex_, "memory/N.md", [&](std::string_view text) -> Result<std::string> {
    // The first time, an editor saves while the change is being made.
    if (calls++ == 0) write("memory/N.md", "edited\n");
    return std::string(text) + "added\n";
  });
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(dir_.read("cortex/memory/N.md"), "edited\nadded\n");
}

TEST_F(NoteFiles, RewriteOfAMissingNote) {
  auto s = rewrite_note(*cortex_, "memory/none.md", [](std::string_view t) -> Result<std::string> { return std::string(t); });
  // A missing note is reported as an error that names its path.
  EXPECT_EQ(s.error().message(), "note not found: memory/none.md");
}

}  // namespace
}  // namespace qv::ops
