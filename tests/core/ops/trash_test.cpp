/*
 * Places files in a cortex's trash with chosen deletion times, then lists, restores and deletes
 * them. The tests share a helper that writes a file and stamps it under a temporary clock, so the
 * order of the list can be predicted. Restoring puts a note back under a free name and indexes it,
 * and folders emptied on the way are removed. Agents are refused throughout, and a person is
 * refused where the target belongs to agents.
 */
#include "core/ops/trash.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "core/access.h"
#include "core/cortex.h"
#include "core/index/index.h"
#include "core/index/lookups.h"
#include "core/index/reads.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

class TrashTest : public ::testing::Test {
 protected:
  TrashTest() : cortex(Cortex::open(dir / "c").value()) {}

  // A file put into the trash at `when` (seconds since 1970), as a deletion leaves it.
  void trashed(const std::string& rel, std::int64_t when, std::string_view content = "# note\n") {
    dir.write("c/" + rel, content);
    // The clock has to be in place before touch runs, as that call gives the file its time.
    testing_hooks::ScopedClock clock(when);
    cortex->touch(rel);
  }
  // Both overloads turn an outcome into text, so a table can compare successes and failures of
  // different result types.
  std::string error_of(const Status& s) { return s ? "ok" : s.error().message(); }
  template <typename T>
  std::string error_of(const Result<T>& r) { return r ? "ok" : r.error().message(); }

  // Declared before `cortex` because the constructor opens the cortex inside it; it is also
  // destroyed after it.
  testing::TempDir dir;
  std::shared_ptr<Cortex> cortex;
};

TEST_F(TrashTest, ListingShowsTrashedNotesNewestFirst) {
  EXPECT_TRUE(cortex->list_trash().empty());
  // b is written before a with the same time, so the expected a, b order shows that ties are
  // sorted by path.
  trashed(".trash/Ideas/b.md", 2000);
  trashed(".trash/Ideas/a.md", 2000);
  trashed(".trash/Plan.MD", 3000);
  // A hidden file and an image are left out of the list, while a note inside a hidden folder is
  // shown.
  trashed(".trash/Ideas/.hidden.md", 4000);
  trashed(".trash/image.png", 4000);
  trashed(".trash/.old/c.md", 1000);
  nlohmann::ordered_json j = cortex->list_trash();
  EXPECT_EQ(j.dump(),
            R"([{"path":".trash/Plan.MD","original":"Plan.MD","deleted":3000},)"
            R"({"path":".trash/Ideas/a.md","original":"Ideas/a.md","deleted":2000},)"
            R"({"path":".trash/Ideas/b.md","original":"Ideas/b.md","deleted":2000},)"
            R"({"path":".trash/.old/c.md","original":".old/c.md","deleted":1000}])");
  // The count covers the four listed notes, but the unlisted files go too, since the whole .trash
  // folder is gone afterwards.
  EXPECT_EQ(cortex->empty_trash(Actor::human()).value(), 4u);
  EXPECT_FALSE(fs::exists(cortex->root() / ".trash"));
  EXPECT_EQ(cortex->empty_trash(Actor::human()).value(), 0u);
}

TEST_F(TrashTest, RestoreNumbersTakenNamesPrunesFoldersAndIndexes) {
  trashed(".trash/Ideas/Old/Plan.md", 1000);
  trashed(".trash/Ideas/Old/Plan (1).md", 1000);
  dir.write("c/Ideas/Old/Plan.md", "taken");
  // Ideas/Old/Plan.md exists again, so the restored note becomes "Plan (1).md".
  EXPECT_EQ(cortex->restore_from_trash(Actor::human(), ".trash/Ideas/Old/Plan.md").value(), "Ideas/Old/Plan (1).md");
  // That name is now taken by the note just restored. The suffix is added to the full stem, not
  // counted up, hence "(1) (1)".
  EXPECT_EQ(cortex->restore_from_trash(Actor::human(), ".trash/Ideas/Old/Plan (1).md").value(),
            "Ideas/Old/Plan (1) (1).md");
  // A link at the name takes it too.
  trashed(".trash/Linked.md", 1000);
  fs::create_symlink(dir.path() / "c/Ideas/Old/Plan.md", cortex->root() / "Linked.md");
  EXPECT_EQ(cortex->restore_from_trash(Actor::human(), ".trash/Linked.md").value(), "Linked (1).md");
  // Folders emptied by restoring are removed, but .trash itself stays even when nothing is left in
  // it.
  EXPECT_FALSE(fs::exists(cortex->root() / ".trash/Ideas"));
  EXPECT_TRUE(fs::exists(cortex->root() / ".trash"));
  // The index is read through the guard, which has to live as long as the reads that use it.
  auto guard = cortex->lock_index();
  auto paths = index::all_paths(*guard).value();
  EXPECT_NE(std::find(paths.begin(), paths.end(), "Ideas/Old/Plan (1).md"), paths.end());
}

TEST_F(TrashTest, RestoredNamesAlwaysEndInMd) {
  // A name that is nothing but the extension has no stem, so "untitled" is used. The .txt file
  // below keeps its full name and gets .md added.
  trashed(".trash/Ideas/.md", 1000);
  trashed(".trash/Ideas/notes.txt", 1000);
  EXPECT_EQ(cortex->restore_from_trash(Actor::human(), ".trash/Ideas/.md").value(), "Ideas/untitled.md");
  EXPECT_EQ(cortex->restore_from_trash(Actor::human(), ".trash/Ideas/notes.txt").value(), "Ideas/notes.txt.md");
}

TEST_F(TrashTest, GuardsAndRefusals) {
  trashed(".trash/Ideas/Plan.md", 1000);
  trashed(".trash/memory/m.md", 1000);
  // A folder in the trash is not a note, so the table expects "not found" for it.
  fs::create_directories(cortex->root() / ".trash/Folder");
  struct Case {
    const char* path;
    const char* text;
  };
  // Restore and delete share these checks, so one text serves both. The path with ".." is rejected
  // as a path in its own right, before the question whether it lies in the trash.
  const Case cases[] = {
      {".trash", "invalid path: .trash is not in the trash"},
      {".trash/", "invalid path: .trash/ is not in the trash"},
      {"Ideas/Plan.md", "invalid path: Ideas/Plan.md is not in the trash"},
      {".trash/Folder", "note not found: .trash/Folder"},
      {".trash/none.md", "note not found: .trash/none.md"},
      {".trash/../x.md", "invalid path: .trash/../x.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(error_of(cortex->restore_from_trash(Actor::human(), c.path)), c.text);
    EXPECT_EQ(error_of(cortex->delete_from_trash(Actor::human(), c.path)), c.text);
  }
  const auto agent = Actor::agent("codex");
  EXPECT_EQ(error_of(cortex->restore_from_trash(agent, ".trash/Ideas/Plan.md")),
            "access denied: only you can manage the trash");
  EXPECT_EQ(error_of(cortex->delete_from_trash(agent, ".trash/Ideas/Plan.md")),
            "access denied: only you can manage the trash");
  EXPECT_EQ(error_of(cortex->empty_trash(agent)), "access denied: only you can empty the trash");
  // The person manages the trash but may not write to memory/, and restoring would do that.
  EXPECT_EQ(error_of(cortex->restore_from_trash(Actor::human(), ".trash/memory/m.md")),
            "access denied: memory/ is managed by your agents; ask an agent to change it");
  // None of the refused calls may have moved or removed a note.
  EXPECT_EQ(cortex->list_trash().size(), 2u);
}

TEST_F(TrashTest, LinkedTrashFolderIsNotWalked) {
  dir.write("elsewhere/a.md", "");
  // Here .trash is a link to a folder elsewhere. Neither listing nor emptying may follow it, or
  // files outside the cortex would be lost.
  fs::create_symlink(dir / "elsewhere", cortex->root() / ".trash");
  EXPECT_TRUE(cortex->list_trash().empty());
  EXPECT_EQ(cortex->empty_trash(Actor::human()).value(), 0u);
  EXPECT_TRUE(fs::exists(dir / "elsewhere/a.md"));
}

TEST_F(TrashTest, DeleteForGoodPrunesEmptiedFolders) {
  trashed(".trash/Ideas/Old/a.md", 1000);
  trashed(".trash/Ideas/b.md", 1000);
  ASSERT_TRUE(cortex->delete_from_trash(Actor::human(), ".trash/Ideas/Old/a.md"));
  // Old is empty and goes; its parent still holds b.md and stays.
  EXPECT_FALSE(fs::exists(cortex->root() / ".trash/Ideas/Old"));
  EXPECT_TRUE(fs::exists(cortex->root() / ".trash/Ideas/b.md"));
}

}  // namespace
}  // namespace qv
