/*
 * Moves and renames notes and folders in a real cortex, then checks the files on disk, the links
 * in other notes and the Moved result together. Each test writes its files first and calls
 * index_all() before the move, so that the index knows the notes and their links. A move that
 * changes something returns an undo number, which undo_move takes to put back both the path and
 * the links. Many cases come down to which links must stay as they are.
 */
#include "core/ops/moves.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "core/index/cortex_fixture.h"
#include "core/index/lookups.h"
#include "core/index/sync.h"
#include "core/ops/user_notes.h"

namespace qv {
namespace {

class Moves : public index::testing::CortexFixture {
 protected:
  Actor human_ = Actor::human();
  std::string read(std::string_view rel) { return dir_.read(std::filesystem::path("cortex") / rel); }
  bool exists(std::string_view rel) { return std::filesystem::exists(root_ / rel); }
  // A failed ASSERT returns only from this helper, so the test that called it carries on.
  void index_all() { ASSERT_TRUE(qv::sync(*cortex_)); }
};

TEST_F(Moves, MoveIntoAFolderRewritesLinks) {
  write("Ideas/Plan.md", "# Plan\n");
  write("Archive/keep.md", "x");
  // The bare [[Plan]] still finds the note by name in its new folder, so only the two links that
  // spell out the folder change.
  write("root.md", "[[Plan]] [[Ideas/Plan]] [p](Ideas/Plan.md)\n");
  write("other.md", "nothing here\n");
  index_all();
  // The slashes around the folder name are ignored.
  auto m = move_path(*cortex_, human_, "Ideas/Plan.md", "/Archive/");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(*m, (Moved{"Archive/Plan.md", {"root.md"}, 1}));
  EXPECT_EQ(read("root.md"), "[[Plan]] [[Archive/Plan]] [p](Archive/Plan.md)\n");
  EXPECT_TRUE(exists("Archive/Plan.md"));
  EXPECT_FALSE(exists("Ideas/Plan.md"));
  EXPECT_EQ(note_view(*cortex_, "Archive/Plan.md")->path, "Archive/Plan.md");
  nlohmann::ordered_json j = *m;
  EXPECT_EQ(j.dump(), R"({"path":"Archive/Plan.md","updated":["root.md"],"undo":1})");
}

// b/Plan.md still answers to [[Plan]] after the rename, so rewriting that link would pull it away
// from a note that has not moved. Only the link with the full path follows.
TEST_F(Moves, RenameKeepsLinksToAnotherNoteOfTheSameName) {
  write("a/Plan.md", "# Plan\n");
  write("b/Plan.md", "# Plan\n");
  write("n.md", "[[Plan]] [[a/Plan]]\n");
  index_all();
  auto m = ops::move_with_links(*cortex_, "a/Plan.md", "a/Roadmap.md");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(read("n.md"), "[[Plan]] [[a/Roadmap]]\n");
}

// Here the name itself changes and no other note is called Plan, so the bare link has to follow.
// The same text inside a code span is not a link and stays.
TEST_F(Moves, RenameFollowsNameLinksAndUndoRestores) {
  write("projects/Plan.md", "# Plan\n[x](Other.md)\n");
  write("projects/Other.md", "[[Plan]] and `[[Plan]]`\n");
  index_all();
  auto m = ops::move_with_links(*cortex_, "projects/Plan.md", "projects/Roadmap.md");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->updated, std::vector<std::string>{"projects/Other.md"});
  EXPECT_EQ(read("projects/Other.md"), "[[Roadmap]] and `[[Plan]]`\n");

  auto u = undo_move(*cortex_, human_, *m->undo);
  ASSERT_TRUE(u) << u.error().message();
  // An undo gives no undo number of its own, and the number it used is spent, as the last check
  // shows.
  EXPECT_EQ(*u, (Moved{"projects/Plan.md", {"projects/Other.md"}, std::nullopt}));
  EXPECT_EQ(read("projects/Other.md"), "[[Plan]] and `[[Plan]]`\n");
  EXPECT_TRUE(exists("projects/Plan.md"));
  EXPECT_EQ(undo_move(*cortex_, human_, *m->undo).error().message(), "invalid input: that can no longer be undone");
}

TEST_F(Moves, UndoNumbersAndEditedNotes) {
  write("A/n.md", "# n\n");
  // Gives the target folders a file so that they exist; a move into a missing folder is refused.
  write("B/.keep.md", "");
  write("C/.keep.md", "");
  write("r.md", "[[A/n]]\n");
  write("s.md", "[[A/n]]\n");
  index_all();
  auto first = move_path(*cortex_, human_, "A/n.md", "B");
  auto second = move_path(*cortex_, human_, "B/n.md", "C");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->undo, 1u);
  EXPECT_EQ(second->undo, 2u);
  // The first number is refused once a second move has been made, and asking for it does not use
  // up the second.
  EXPECT_EQ(undo_move(*cortex_, human_, 1).error().message(), "invalid input: that can no longer be undone");
  // r.md has changed since the move rewrote it, so the undo leaves it alone and does not list it.
  // s.md is untouched and goes from [[C/n]] back to [[B/n]], one move back and not two.
  write("r.md", "[[C/n]] edited\n");
  auto u = undo_move(*cortex_, human_, 2);
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(u->updated, std::vector<std::string>{"s.md"});
  EXPECT_EQ(read("r.md"), "[[C/n]] edited\n");
  EXPECT_EQ(read("s.md"), "[[B/n]]\n");
}

// The old place taken since the move: the undo changes nothing, the links included, and the
// move can no longer be undone.
TEST_F(Moves, UndoRefusedWhenTheOldPlaceIsTaken) {
  struct Case {
    const char* what;
    std::function<void()> take;
    const char* error;
  } const cases[] = {
      {"a new note at the old path", [&] { write("A/n.md", "new note\n"); }, "invalid input: A/n.md exists again"},
      // The note cannot go back; links put back first would point where it is not.
      {"a file where the old folder was",
       [&] {
         std::filesystem::remove_all(root_ / "A");
         write("A", "new note\n");
       },
       "io error: Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one cortex, and the second leaves A behind as a plain file; remove_all clears
    // either kind.
    for (const char* folder : {"A", "B"}) std::filesystem::remove_all(root_ / folder);
    write("A/n.md", "# n\n");
    write("B/x.md", "x");
    write("r.md", "[[A/n]]\n");
    index_all();
    auto m = move_path(*cortex_, human_, "A/n.md", "B");
    ASSERT_TRUE(m) << m.error().message();
    c.take();
    EXPECT_EQ(undo_move(*cortex_, human_, *m->undo).error().message(), c.error);
    // The refused undo has already spent the number, so asking again gives the other message.
    EXPECT_EQ(undo_move(*cortex_, human_, *m->undo).error().message(), "invalid input: that can no longer be undone");
    EXPECT_EQ(read("r.md"), "[[B/n]]\n");
    EXPECT_EQ(read("B/n.md"), "# n\n");
  }
}

// With names that differ only in case, a check that compares paths without regard to case would
// take the new Plan.md for the moved note itself and overwrite it. The test needs a file system
// that keeps both names apart.
TEST_F(Moves, UndoOfACaseOnlyRenameKeepsTheNoteNowAtTheOldName) {
  write("Plan.md", "---\ntitle: plan\n---\nthe old plan\n");
  index_all();
  auto m = rename_to_title(*cortex_, human_, "Plan.md");
  ASSERT_TRUE(m) << m.error().message();
  ASSERT_EQ(m->path, "plan.md");
  write("Plan.md", "a new note\n");
  EXPECT_EQ(undo_move(*cortex_, human_, *m->undo).error().message(), "invalid input: Plan.md exists again");
  EXPECT_EQ(read("Plan.md"), "a new note\n");
  EXPECT_EQ(read("plan.md"), "---\ntitle: plan\n---\nthe old plan\n");
}

TEST_F(Moves, FolderMove) {
  write("Projects/p.md", "[x](../top.md) ![i](pic.png)\n");
  write("Projects/pic.png", "png");
  // The name begins with "Projects" but is a different folder, so "inside itself" must be judged
  // by whole path parts and not by a string prefix.
  write("Projects2/keep.md", "k");
  write("Projects/old/.keep", "");
  write("top.md", "[[Projects/p]]\n");
  index_all();
  EXPECT_EQ(move_path(*cortex_, human_, "Projects", "Projects/old").error().message(),
            "invalid input: a folder can't go inside itself");
  auto m = move_path(*cortex_, human_, "Projects", "Projects2");
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->path, "Projects2/Projects");
  EXPECT_EQ(m->updated, std::vector<std::string>{"top.md"});
  EXPECT_EQ(read("top.md"), "[[Projects2/Projects/p]]\n");
  // The note now sits one level deeper, so its link to top.md gains a `../`. The picture moved
  // along with it, so that link stays as it was. The rewritten note is not listed in `updated`,
  // which names only top.md.
  EXPECT_EQ(read("Projects2/Projects/p.md"), "[x](../../top.md) ![i](pic.png)\n");
  auto u = undo_move(*cortex_, human_, *m->undo);
  ASSERT_TRUE(u) << u.error().message();
  EXPECT_EQ(u->updated, std::vector<std::string>{"top.md"});
  EXPECT_EQ(read("Projects/p.md"), "[x](../top.md) ![i](pic.png)\n");
}

TEST_F(Moves, Refusals) {
  write("Ideas/a.md", "a");
  write("Ideas/n.md", "n");
  write("n.md", "root n");
  write("Archive/n.md", "archived n");
  write("notes/x.txt", "t");
  write("memory/m.md", "m");
  index_all();
  struct Case {
    std::string_view path, to, error;
  } const cases[] = {
      {"notes/x.txt", "Ideas", "invalid path: notes/x.txt is not a .md file"},
      {"Ideas/none.md", "Archive", "note not found: Ideas/none.md"},
      {"Ideas/a.md", "Nowhere", "note not found: Nowhere"},
      {"Ideas/n.md", "", "invalid input: n.md already exists in the cortex"},
      {"Ideas/n.md", "Archive", "invalid input: n.md already exists in Archive"},
      {"memory/m.md", "Ideas", "access denied: memory/ is managed by your agents; ask an agent to change it"},
      {"Ideas/a.md", "memory", "access denied: memory/ is managed by your agents; ask an agent to change it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto m = move_path(*cortex_, human_, c.path, c.to);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().message(), c.error);
  }
  // Moving a note to the folder it is already in succeeds but changes nothing, so there is no undo
  // number.
  auto same = move_path(*cortex_, human_, "Ideas/a.md", "Ideas");
  EXPECT_EQ(*same, (Moved{"Ideas/a.md", {}, std::nullopt}));
  // check_move takes a folder: the empty path, valid as a target for move_path, is refused here,
  // and the path of an existing note counts as not found.
  EXPECT_EQ(check_move(*cortex_, human_, "").error().message(), "invalid input: not a folder");
  EXPECT_EQ(check_move(*cortex_, human_, "Ideas/a.md").error().kind(), CoreError::Kind::NotFound);
  EXPECT_TRUE(check_move(*cortex_, human_, "Ideas"));
}

// The old prefix is swapped for the new one and the rest is kept: a/b/x/n.md loses a/b, keeps
// /x/n.md and gains c/b. When the path equals the prefix, nothing is left over and the result is
// the new path itself.
TEST(RebasePath, Pairs) {
  EXPECT_EQ(ops::rebase_path({"a/b/x/n.md"}, "a/b", "c/b"),
            (std::vector<std::pair<std::string, std::string>>{{"a/b/x/n.md", "c/b/x/n.md"}}));
  EXPECT_EQ(ops::rebase_path({"a.md"}, "a.md", "z/a.md"),
            (std::vector<std::pair<std::string, std::string>>{{"a.md", "z/a.md"}}));
}

}  // namespace
}  // namespace qv
