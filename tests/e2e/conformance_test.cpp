// The MCP conformance suite run against the /mcp of a real `quillvane mcp host`. The scenarios
// the host must pass are every one not named in conformance-expected-failures.yml; those named
// there must fail (the suite reports a scenario that starts passing as a stale entry).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "e2e/support/host_process.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kDeps = QV_DEPS_DIR;
const fs::path kNode = kDeps / "node22/package/bin/node";
const fs::path kSuite = kDeps / "mcp-conformance/node_modules/@modelcontextprotocol/conformance/dist/index.js";

TEST(Conformance, HostPassesTheMcpConformanceSuite) {
  if (!fs::exists(kNode) || !fs::exists(kSuite)) {
    GTEST_SKIP() << "the MCP conformance suite or Node 22 is not installed (scripts/fetch-deps.sh)";
  }
  TempDir dir;
  HostProcess host(dir.path());
  ASSERT_TRUE(host.endpoint()) << "no server.json";
  const auto& endpoint = host.endpoint();

  fs::create_directories(dir / "results");
  RunOptions suite_options;
  suite_options.limit = std::chrono::minutes(4);  // the runner stops the suite itself after 3
  auto suite = run({kNode.string(), std::string(QV_SOURCE_DIR) + "/tests/e2e/conformance.mjs", kDeps.string(),
                    endpoint->url, endpoint->token, (dir / "cortex").string(),
                    std::string(QV_SOURCE_DIR) + "/tests/e2e/conformance-expected-failures.yml",
                    (dir / "results").string()},
                   suite_options);

  auto stopped = host.stop();
  EXPECT_FALSE(suite.timed_out);
  EXPECT_EQ(suite.status, 0) << suite.out << suite.err;
  EXPECT_EQ(stopped.status, 0) << stopped.err;
}

}  // namespace
}  // namespace qv::testing
