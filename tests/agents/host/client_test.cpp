/*
 * Checks the client side of the host: probing whether an endpoint has a listener, and starting the
 * host program as a separate process whose errors go to a log. The probe runs against a real
 * server, the start against a small shell script.
 */
#include "agents/host/client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "agents/host/server.h"
#include "agents/support/fake_engine.h"
#include "testing/temp_dir.h"

namespace qv::host {
namespace {

using namespace std::chrono_literals;

TEST(HostClient, ProbeConnectsOnlyToAListeningPort) {
  auto started = start(std::nullopt, testing::FakeOpener().opener(), std::nullopt);
  ASSERT_TRUE(started);
  // Held in an optional so that reset() can end the server mid-test and the same endpoint can be
  // probed again.
  std::optional<RunningHost> host(std::move(*started));
  Endpoint e = host->endpoint();
  EXPECT_TRUE(probe(e));
  EXPECT_FALSE(idle_for(*host) == std::nullopt);  // a probe is no request
  EXPECT_FALSE(probe(Endpoint{"http://127.0.0.1:0/mcp", "t", 1, {}, {}}));
  // The port is right and listening; the probe fails because the URL's host is not the literal
  // 127.0.0.1.
  EXPECT_FALSE(probe(Endpoint{"http://localhost:" + std::to_string(*endpoint_port(e)) + "/mcp", "t", 1, {}, {}}));
  host.reset();
  EXPECT_FALSE(probe(e));
}

TEST(HostClient, SpawnsTheHostDetachedWithItsErrorsInAFreshLog) {
  testing::TempDir dir;
  // Writes to both streams, so the expected log shows that "out" on standard output is left out.
  dir.write("bin/quillvane", "#!/bin/sh\necho \"args: $*\" >&2\necho out\necho done >&2\n");
  ::chmod((dir / "bin/quillvane").c_str(), 0755);
  auto data = dir / "data/nested";
  auto wait_log = [&] {
    // Waits at most 500 × 10 ms, about 5 seconds.
    for (int i = 0; i < 500; ++i) {
      std::string text = std::filesystem::exists(data / "host.log") ? dir.read("data/nested/host.log") : "";
      if (text.ends_with("done\n")) return text;
      std::this_thread::sleep_for(10ms);
    }
    return std::string("timed out");
  };
  ASSERT_TRUE(spawn_host(dir / "bin/quillvane", data));
  EXPECT_EQ(wait_log(), "args: mcp host\ndone\n");
  ASSERT_TRUE(spawn_host(dir / "bin/quillvane", data));
  EXPECT_EQ(wait_log(), "args: mcp host\ndone\n");  // emptied at each start

  auto missing = spawn_host(dir / "bin/nothing", data);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");

  dir.write("file", "x");
  auto no_log = spawn_host(dir / "bin/quillvane", dir / "file");
  EXPECT_FALSE(no_log);
}

}  // namespace
}  // namespace qv::host
