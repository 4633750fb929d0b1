/*
 * Checks that same_file sees one file behind a symbolic link, a hard link or a path with "..", and
 * tells it from a file with equal content and from a missing path.
 */
#include "platform/same_file.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qv::lib {
namespace {

TEST(SameFile, FollowsLinksAndComparesCanonicalPaths) {
  testing::TempDir dir;
  dir.write("bin/quillvane", "program");
  dir.write("other/quillvane", "program");  // same size, another file
  std::filesystem::create_symlink(dir / "bin/quillvane", dir / "link");
  std::filesystem::create_hard_link(dir / "bin/quillvane", dir / "bin/qil");
  EXPECT_TRUE(same_file(dir / "bin/quillvane", dir / "link"));
  // The two names of a hard link resolve to different canonical paths, so comparing paths alone
  // would not match them.
  EXPECT_TRUE(same_file(dir / "bin/quillvane", dir / "bin/qil"));
  EXPECT_TRUE(same_file(dir / "bin/quillvane", dir / "other/../bin/quillvane"));
  EXPECT_FALSE(same_file(dir / "bin/quillvane", dir / "other/quillvane"));
  EXPECT_FALSE(same_file(dir / "bin/quillvane", dir / "missing"));
}

}  // namespace
}  // namespace qv::lib
