/*
 * Covers the background host: how long it may idle, the lock that keeps a folder to one host, and
 * the order in which it starts and stops. The idle limit is tested as a pure function of flag and
 * variable. The last test runs host_main on the test's own thread, with a hook that notes whether
 * server.json exists at its start and at its end.
 */
#include "cli/host_daemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::daemon {
namespace {

namespace fs = std::filesystem;

using testing::ScopedEnv;

TEST(HostDaemon, IdleLimitPrefersTheFlagThenAWholeNumberInTheVariable) {
  struct Case {
    std::optional<std::uint64_t> flag;
    std::optional<std::string_view> env;
    std::uint64_t limit;
  };
  // A value must be a whole number from end to end, with at most one plus sign; anything else
  // falls back to 600. The largest 64-bit value is accepted, and one more overflows and gives 600.
  // A flag of 0 counts as given, so it yields 0, not the default.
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
  // The outer result says whether locking could be tried, the inner one whether the lock was
  // obtained. A busy lock is therefore not an error.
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

TEST(HostDaemon, StartsTheUpdateCheckOnceItServesAndEndsItAsItLeaves) {
  testing::TempDir dir;
  const fs::path data = dir / "data";
  ScopedEnv env({{"QUILLVANE_DATA_DIR", data.string()}, {"QUILLVANE_EMBEDDINGS", "off"}});
  std::vector<fs::path> started;
  bool announced = false;
  std::atomic<bool> ended = false;
  // Starts as true so that the final check fails if the thread never gets to record anything.
  std::atomic<bool> announced_at_end = true;
  HostHooks hooks{[&](const fs::path& folder) {
    started.push_back(folder);
    announced = fs::exists(folder / "server.json");
    // `folder` is captured by copy because the hook's parameter is a reference that the thread may
    // outlast. The other captures are locals of the test, which outlive host_main.
    return std::jthread([&, folder](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      announced_at_end = fs::exists(folder / "server.json");
      ended = true;
    });
  }};
  auto left = host_main({0}, hooks);
  ASSERT_TRUE(left) << left.error().message;
  EXPECT_EQ(started, std::vector<fs::path>{data});
  EXPECT_TRUE(announced);
  EXPECT_TRUE(ended);
  EXPECT_FALSE(announced_at_end) << "the work was ended before the server";
  EXPECT_FALSE(fs::exists(data / "server.json"));
  // A zero wait gives an immediate answer, so the lock must already be free when host_main
  // returns.
  auto lock = lock_host(data, std::chrono::seconds(0));
  ASSERT_TRUE(lock);
  EXPECT_TRUE(*lock) << "host.lock is still held";
}

}  // namespace
}  // namespace qv::daemon
