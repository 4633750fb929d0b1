#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace qv::lib {
namespace {

using namespace std::chrono_literals;

TEST(FileLock, IsExclusiveUntilReleased) {
  testing::TempDir dir;
  auto path = dir / "data/host.lock";  // the folder is made on the way
  auto first = lock_file(path, 0ms);
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->has_value());

  // A second open file description conflicts even within one process, as another process would.
  auto busy = lock_file(path, 250ms);
  ASSERT_TRUE(busy.has_value());
  EXPECT_FALSE(busy->has_value());

  first->reset();
  auto again = lock_file(path, 0ms);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(again->has_value());

  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
}

TEST(FileLock, MovedLockStaysHeld) {
  testing::TempDir dir;
  auto taken = lock_file(dir / "x.lock", 0ms);
  ASSERT_TRUE(taken && *taken);
  FileLock moved = std::move(**taken);
  taken->reset();  // the moved-from object owns nothing any more
  auto busy = lock_file(dir / "x.lock", 0ms);
  ASSERT_TRUE(busy);
  EXPECT_FALSE(busy->has_value());
}

TEST(FileLock, ReportsSystemErrors) {
  testing::TempDir dir;
  dir.write("file", "x");
  auto failed = lock_file(dir / "file/host.lock", 0ms);  // a file where the folder should be
  ASSERT_FALSE(failed.has_value());
}

}  // namespace
}  // namespace qv::lib
