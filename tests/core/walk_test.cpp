/*
 * Checks a directory walk by flattening it into sorted strings, so that one comparison covers
 * which entries come, of what kind and how deep. Both tests build their tree in a temporary folder
 * and compare the whole list.
 */
#include "core/walk.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

// Each entry becomes its path relative to base, a mark for its kind and its depth: a link right
// below the start reads ".trash/link~@1".
std::vector<std::string> walk_all(const fs::path& start, const fs::path& base) {
  std::vector<std::string> out;
  core::VisibleWalk walk(start);
  while (auto e = core::next_visible_entry(walk)) {
    if (!*e) {
      out.push_back("error");
      continue;
    }
    const auto type = (*e)->type;
    const char* mark = (*e)->is_dir() ? "/" : (*e)->is_file() ? "" : type == fs::file_type::symlink ? "~" : "?";
    out.push_back((*e)->path.lexically_relative(base).string() + mark + "@" + std::to_string((*e)->depth));
  }
  // Directory entries come in no set order. std::string compares bytes as unsigned, so the 0xff
  // name sorts last.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WalkTest, HidesDotNamesBelowTheStartAndNeverFollowsLinks) {
  testing::TempDir dir;
  dir.write(".trash/a.md", "");
  dir.write(".trash/.git/x", "");
  dir.write(".trash/sub/b.md", "");
  dir.write(std::string(".trash/\xff.md"), "");  // not valid text, so never hidden
  fs::create_directories(dir / "outside");
  dir.write("outside/c.md", "");
  fs::create_symlink(dir / "outside", dir / ".trash/link");
  fs::create_symlink(dir / "outside/c.md", dir / ".trash/sub/c.md");
  // The start is listed at depth 0 although its own name begins with a dot, while .git below it is
  // left out.
  EXPECT_EQ(walk_all(dir / ".trash", dir.path()),
            (std::vector<std::string>{".trash/@0", ".trash/a.md@1", ".trash/link~@1", ".trash/sub/@1",
                                      ".trash/sub/b.md@2", ".trash/sub/c.md~@2", ".trash/\xff.md@1"}));
}

TEST(WalkTest, MissingStartIsOneError) {
  testing::TempDir dir;
  EXPECT_EQ(walk_all(dir / "none", dir.path()), std::vector<std::string>{"error"});
}

}  // namespace
}  // namespace qv
