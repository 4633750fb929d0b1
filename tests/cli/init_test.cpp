/*
 * Tests what setup shows and offers: paths shortened with a tilde, whether the current folder is
 * suggested as a cortex, and the hint beside each harness. The tests work on temporary folders and
 * replaced environment variables, so the machine's own home and tools don't decide the results.
 */
#include "cli/init.h"

#include <gtest/gtest.h>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::cli {
namespace {

namespace fs = std::filesystem;

TEST(Init, TildePaths) {
  EXPECT_EQ(tilde_path("/home/ann/Quillvane", "/home/ann"), "~/Quillvane");
  EXPECT_EQ(tilde_path("/home/ann", "/home/ann"), "~");
  // A trailing slash on the home folder makes no difference. The next case shows that whole path
  // components are compared: /home/annie begins with the same letters as /home/ann but isn't
  // inside it.
  EXPECT_EQ(tilde_path("/home/ann/.agents/skills", "/home/ann/"), "~/.agents/skills");
  EXPECT_EQ(tilde_path("/home/annie/notes", "/home/ann"), "/home/annie/notes");
  EXPECT_EQ(tilde_path("/srv/notes", "/home/ann"), "/srv/notes");
  EXPECT_EQ(tilde_path("/srv/notes", ""), "/srv/notes");
}

// Runs in `folder` for the life of the guard.
class InFolder {
 public:
  // The current folder belongs to the whole process, so it is saved before the change and put back
  // at the end of the scope.
  explicit InFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST(Init, WhenTheCurrentFolderIsOffered) {
  testing::TempDir dir;
  fs::create_directories(dir / "home/project");
  fs::create_directories(dir / "system/sub");
  fs::create_directory_symlink(dir / "home", dir / "link");
  testing::ScopedEnv env({{"QUILLVANE_CORTEX", std::nullopt}, {"SystemRoot", (dir / "system").string()}});
  const fs::path home = dir / "home";
  struct Case {
    fs::path folder;
    bool offered;
  };
  // Folders below home are offered but home itself isn't, not even through a symlink. For the
  // system folder, what lies below it is refused as well.
  const std::vector<Case> cases = {
      {dir / "home/project", true}, {dir / "home", false}, {dir / "link", false},
      {dir / "system", false},      {dir / "system/sub", false}, {"/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    InFolder in(c.folder);
    EXPECT_EQ(offered_folder(home).has_value(), c.offered);
  }
  InFolder in(dir / "home/project");
  // Without a known home folder the current one is still offered.
  EXPECT_EQ(offered_folder(std::nullopt), fs::current_path());
  // Setting the variable withdraws the offer in the very folder that was offered just before.
  testing::ScopedEnv cortex({{"QUILLVANE_CORTEX", std::string()}});
  EXPECT_FALSE(offered_folder(home));
}

TEST(Init, HarnessChoices) {
  testing::TempDir dir;
  fs::create_directories(dir / ".cursor");
  // PATH names a folder that isn't created, so harness commands installed on the machine can't be
  // found through it.
  testing::ScopedEnv env({{"PATH", (dir / "bin").string()}});
  auto choices = harness_choices({harness::Harness::ClaudeCode, harness::Harness::Codex, harness::Harness::Cursor,
                                  harness::Harness::Gemini},
                                 dir.path());
  ASSERT_EQ(choices.size(), 4u);
  EXPECT_EQ(choices[0].label, "Claude Code");
  EXPECT_EQ(choices[0].hint, "~/.claude, not found");
  EXPECT_EQ(choices[1].hint, "~/.codex, not found");
  EXPECT_EQ(choices[2].label, "Cursor");
  // .cursor was created above, so its hint has no `not found`.
  EXPECT_EQ(choices[2].hint, "~/.cursor");
  EXPECT_EQ(choices[3].label, "Gemini CLI");
  EXPECT_EQ(choices[3].hint, "~/.gemini, not found");
}

}  // namespace
}  // namespace qv::cli
