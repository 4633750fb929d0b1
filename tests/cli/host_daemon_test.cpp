#include "cli/host_daemon.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "testing/temp_dir.h"

namespace qv::daemon {
namespace {

TEST(HostDaemon, IdleLimitPrefersTheFlagThenAWholeNumberInTheVariable) {
  struct Case {
    std::optional<std::uint64_t> flag;
    std::optional<std::string_view> env;
    std::uint64_t limit;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 600},
      {std::nullopt, "30", 30},
      {std::nullopt, "+30", 30},
      {std::nullopt, "0", 0},
      {std::nullopt, "18446744073709551615", 18446744073709551615ull},
      {std::nullopt, "18446744073709551616", 600},
      {std::nullopt, "30 ", 600},
      {std::nullopt, " 30", 600},
      {std::nullopt, "-1", 600},
      {std::nullopt, "", 600},
      {std::nullopt, "+", 600},
      {std::nullopt, "3x", 600},
      {std::nullopt, "++3", 600},
      {7, "30", 7},
      {0, std::nullopt, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(idle_limit(c.flag, c.env), c.limit) << (c.env ? *c.env : "<unset>");
}

TEST(HostDaemon, LockHostIsBusyWhileHeldAndFreeOnceReleased) {
  testing::TempDir dir;
  auto held = lock_host(dir.path(), std::chrono::seconds(0));
  ASSERT_TRUE(held && *held);
  auto busy = lock_host(dir.path(), std::chrono::seconds(0));
  ASSERT_TRUE(busy);
  EXPECT_FALSE(*busy);
  held->reset();
  auto again = lock_host(dir.path(), std::chrono::seconds(0));
  ASSERT_TRUE(again);
  EXPECT_TRUE(*again);
}

TEST(HostDaemon, LockHostNamesTheLockWhenTheFolderCannotBeMade) {
  testing::TempDir dir;
  dir.write("file", "x");
  auto failed = lock_host(dir / "file" / "sub", std::chrono::seconds(0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "locking host.lock");
  EXPECT_EQ(failed.error().causes.size(), 1u);
}

}  // namespace
}  // namespace qv::daemon
