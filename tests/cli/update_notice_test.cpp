/*
 * Checks when the update notice appears and how it is worded, with the recorded release kept in a
 * temporary data directory.
 */
#include "cli/update_notice.h"

#include <gtest/gtest.h>

#include "agents/update/release_check.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::cli {
namespace {

TEST(UpdateNotice, NamesANewerRecordedReleaseInYellow) {
  testing::TempDir dir;
  testing::ScopedEnv env({{"QUILLVANE_DATA_DIR", dir.path().string()}, {"QUILLVANE_NO_UPDATE_CHECK", std::nullopt}});
  EXPECT_EQ(update_notice(false), std::nullopt);
  // As plain text 0.10.0 sorts before 0.9.1, so this needs a comparison by number.
  ASSERT_TRUE(update::save_check(dir.path(), "0.10.0"));
  EXPECT_EQ(update_notice(false), "quillvane 0.10.0 is available (this is 0.9.1): run quillvane update");
  EXPECT_EQ(update_notice(true), "\x1b[33mquillvane 0.10.0 is available (this is 0.9.1): run quillvane update\x1b[0m");
  ASSERT_TRUE(update::save_check(dir.path(), "0.9.1"));
  EXPECT_EQ(update_notice(false), std::nullopt);
}

}  // namespace
}  // namespace qv::cli
