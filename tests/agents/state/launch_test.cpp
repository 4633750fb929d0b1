/*
 * Checks that write_launch replaces tray.json as a whole, escapes quotes and backslashes in paths,
 * and reports failures by kind.
 */
#include "agents/state/launch.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qv::lib {
namespace {

namespace fs = std::filesystem;

TEST(Launch, TrayJsonIsReplacedWholeInItsOwnForm) {
  testing::TempDir dir;
  ASSERT_TRUE(write_launch(dir.path(), {"0.9.0", "/old/quillvane_app", "/old/quillvane-tray"}));
  ASSERT_TRUE(write_launch(dir.path(), {"0.9.1", "/opt/My \"Apps\"\\q/quillvane_app", "/bin dir/quillvane-tray"}));
  EXPECT_EQ(dir.read("tray.json"),
            "{\n  \"version\": \"0.9.1\",\n  \"app\": \"/opt/My \\\"Apps\\\"\\\\q/quillvane_app\",\n"
            "  \"tray\": \"/bin dir/quillvane-tray\"\n}");
  // Two writes must leave a single directory entry, tray.json itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temporary left

  auto blocked = write_launch(dir / "tray.json", {"0.9.1", "/a", "/b"});  // a file where the folder should be
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), CoreError::Kind::Io);
  // The message has to name the full path that could not be written.
  EXPECT_NE(blocked.error().message().find((dir / "tray.json/tray.json").string()), std::string::npos)
      << blocked.error().message();
  // 0xff is not valid UTF-8, so the path cannot be stored as JSON text; this is Invalid, not Io.
  auto not_text = write_launch(dir.path(), {"0.9.1", "/a/\xff", "/b"});
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error().kind(), CoreError::Kind::Invalid);
}

}  // namespace
}  // namespace qv::lib
