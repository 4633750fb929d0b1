// `quillvane mcp serve` driven over stdio, by the official MCP TypeScript SDK client and raw.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "e2e/support/run.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// The server's environment: its own folders, no model, nothing of the test's own settings.
std::map<std::string, std::string> server_env(const TempDir& dir) {
  return {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
          {"HOME", (dir / "home").string()},
          {"QUILLVANE_CONFIG_DIR", (dir / "config").string()},
          {"QUILLVANE_DATA_DIR", (dir / "data").string()},
          {"QUILLVANE_EMBEDDINGS", "off"},
          // Hosts never ask the real download server.
          {"QUILLVANE_NO_UPDATE_CHECK", "1"},
          {"QUILLVANE_DOWNLOAD_BASE", "http://127.0.0.1:1"}};
}

std::string sdk_dir() { return std::string(QV_DEPS_DIR); }

bool sdk_available() {
  return fs::exists(sdk_dir() + "/mcp-sdk/node_modules/@modelcontextprotocol/sdk/package.json") &&
         std::system("command -v node >/dev/null 2>&1") == 0;
}

// Runs one scenario of the SDK client and returns what it saw.
nlohmann::json sdk_session(const TempDir& dir, const std::string& scenario, const std::string& cortex) {
  RunOptions options;
  options.env["QV_E2E_ENV"] = nlohmann::json(server_env(dir)).dump();
  options.limit = std::chrono::seconds(60);
  auto result = run({"/usr/bin/env", "node", std::string(QV_SOURCE_DIR) + "/tests/e2e/mcp_client.mjs", sdk_dir(),
                     scenario, quillvane_binary(), cortex},
                    options);
  EXPECT_EQ(result.status, 0) << result.err;
  auto seen = nlohmann::json::parse(result.out, nullptr, false);
  EXPECT_FALSE(seen.is_discarded()) << result.out << result.err;
  EXPECT_FALSE(seen.contains("failure")) << seen.value("failure", "") << "\n" << seen.value("stderr", "");
  return seen;
}

RunResult raw_serve(const TempDir& dir, const std::vector<std::string>& args, const std::string& input) {
  RunOptions options;
  for (const auto& [k, v] : server_env(dir)) options.env[k] = v;
  options.input = input;
  std::vector<std::string> argv{quillvane_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv, options);
}

const char* kOffLine =
    "quillvane: agents are off (turn them on in Quillvane or with quillvane agents on); serving no tools\n";

TEST(Serve, AgentsOffServesNoToolsThroughTheSdk) {
  if (!sdk_available()) GTEST_SKIP() << "the MCP SDK is not installed (scripts/fetch-deps.sh)";
  TempDir dir;
  dir.write("config/agents.json", R"({"version": 1, "enabled": false})");
  auto seen = sdk_session(dir, "off", "");
  EXPECT_EQ(seen["server"]["name"], "quillvane");
  EXPECT_EQ(seen["server"]["version"], "0.9.1");
  EXPECT_EQ(seen["tools"], nlohmann::json::array());
  EXPECT_EQ(seen["unknown"]["code"], -32601);
  EXPECT_EQ(seen["stderr"], kOffLine);
  EXPECT_FALSE(fs::exists(dir / "data/run"));  // no presence without tools
}

TEST(Serve, InProcessServesTheMemoryToolsThroughTheSdk) {
  if (!sdk_available()) GTEST_SKIP() << "the MCP SDK is not installed (scripts/fetch-deps.sh)";
  TempDir dir;
  // No host can be started (host.log cannot be created), so the session is served in-process.
  fs::create_directories(dir / "data/host.log");
  auto seen = sdk_session(dir, "local", (dir / "cortex").string());
  const std::string cortex = fs::canonical(dir / "cortex").string();
  EXPECT_EQ(seen["server"]["name"], "quillvane");
  EXPECT_EQ(seen["tools"], nlohmann::json::parse(R"(["add_fact", "append_to_note", "deprecate_decision",
      "get_note", "list_recent", "record_decision", "related", "retire_fact", "revalidate_fact",
      "search_memory", "wake_up", "write_memory"])"));
  EXPECT_EQ(seen["unknown"]["code"], -32602);
  EXPECT_EQ(seen["unknown"]["message"], "MCP error -32602: tool not found");
  EXPECT_EQ(seen["bad"]["text"], "failed to deserialize parameters: invalid type: integer `5`, expected a string");
  EXPECT_EQ(seen["bad"]["isError"], true);
  EXPECT_EQ(seen["stderr"],
            "quillvane: couldn't start the shared server (creating host.log: Is a directory); serving here\n"
            "quillvane: serving " + cortex + " as agent:e2e-harness\n");

  // The session was present while it ran, and is gone now.
  EXPECT_EQ(seen["presence"]["client"], "e2e-harness");
  EXPECT_EQ(seen["presence"]["client_info"], "e2e-client 1.2.3");
  EXPECT_EQ(seen["presence"]["cortex"], cortex);
  EXPECT_EQ(seen["presence"]["via"], nullptr);
  EXPECT_TRUE(fs::is_empty(dir / "data/run"));
  EXPECT_FALSE(fs::exists(dir / "data/server.json"));

  EXPECT_EQ(seen["write"]["isError"], false) << seen["write"];
  EXPECT_NE(seen["search"]["text"].get<std::string>().find("Deploy bake time"), std::string::npos) << seen["search"];
  EXPECT_EQ(seen["get"]["isError"], false) << seen["get"];
  EXPECT_EQ(seen["decision"]["isError"], false) << seen["decision"];
  EXPECT_EQ(seen["fact"]["isError"], false) << seen["fact"];
  // A note written by hand while the session runs is found once the watcher's batch settles.
  ASSERT_TRUE(seen["hand"].is_object()) << "a note written by hand was never found";
  EXPECT_LT(seen["hand"]["found_after_ms"].get<int>(), 5000);
}

TEST(Serve, LeavingBeforeInitializeFails) {
  TempDir dir;
  dir.write("config/agents.json", R"({"version": 1, "enabled": false})");
  auto result = raw_serve(dir, {"mcp", "serve"}, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, std::string(kOffLine) + "Error: connection closed: initialize request\n");
}

TEST(Serve, NoCortexIsAnError) {
  TempDir dir;
  auto result = raw_serve(dir, {"serve"}, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "Error: no cortex for agents yet: choose one in Quillvane, run quillvane init, or pass --cortex "
            "<path>\n");
}

}  // namespace
}  // namespace qv::testing
