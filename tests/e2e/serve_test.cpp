// `quillvane mcp serve` driven over stdio, by the official MCP TypeScript SDK client and raw.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include <sys/stat.h>

#include "e2e/support/host_process.h"
#include "e2e/support/process_use.h"
#include "e2e/support/run.h"
#include "e2e/support/serve_session.h"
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

// A session of `mcp serve` on `dir`'s cortex; in-process when `local`, else through a host it
// starts. None when it did not start and initialize.
std::optional<ServeSession> start_session(const TempDir& dir, bool local) {
  if (local) fs::create_directories(dir / "data/host.log");  // no host can be started
  std::map<std::string, std::optional<std::string>> env;
  for (const auto& [k, v] : server_env(dir)) env[k] = v;
  env["QUILLVANE_CORTEX"] = std::nullopt;
  env["QUILLVANE_HOST_IDLE_AFTER"] = "3";
  auto session = ServeSession::start(quillvane_binary(), {"mcp", "serve", "--cortex", (dir / "cortex").string()}, env,
                                     dir / "serve.err");
  if (!session || !session->initialize(std::chrono::seconds(30))) return std::nullopt;
  return session;
}

TEST(Serve, ArgumentsOverTheLimitAreRefusedAlikeInProcessAndThroughTheHost) {
  for (const bool local : {true, false}) {
    SCOPED_TRACE(local ? "in-process" : "through the host");
    TempDir dir;
    auto session = start_session(dir, local);
    ASSERT_TRUE(session);
    const std::string content(10 * 1024 * 1024, 'x');
    auto reply = session->call("write_memory", {{"content", content}}, std::chrono::seconds(60));
    ASSERT_TRUE(reply && reply->contains("result")) << (reply ? reply->dump() : "no answer");
    const auto& result = reply->at("result");
    EXPECT_EQ(result.value("isError", false), true);
    EXPECT_EQ(result["content"][0].value("text", ""),
              "tool arguments too large: 10485774 bytes; a tool call may carry at most 4194304 bytes (4 MiB)");
    // The session goes on serving.
    reply = session->call("write_memory", {{"content", "small"}}, std::chrono::seconds(30));
    ASSERT_TRUE(reply && reply->contains("result"));
    EXPECT_EQ(reply->at("result").value("isError", true), false);
    EXPECT_EQ(session->finish(std::chrono::seconds(30)), 0);
  }
}

// A line far beyond any call is read past without being kept: the session's memory grows by far
// less than the line, the request is answered by its id (written last, as the TypeScript SDK
// writes it), and the next line is served. The growth is measured from the session's own peak
// once it has served a call, so a sanitizer's larger footprint does not count against it.
TEST(Serve, AHugeLineIsReadPastNotKept) {
  TempDir dir;
  auto session = start_session(dir, true);
  ASSERT_TRUE(session);
  auto first = session->call("list_recent", nlohmann::json::object(), std::chrono::seconds(30));
  ASSERT_TRUE(first && first->contains("result"));
  const std::size_t before = peak_memory_kib(session->pid());
  constexpr std::size_t kLine = 200u << 20;
  ASSERT_TRUE(session->write(R"({"method":"tools/call","params":{"name":"write_memory","arguments":{"content":")"));
  const std::string chunk(1u << 20, 'x');
  for (std::size_t sent = 0; sent < kLine; sent += chunk.size()) ASSERT_TRUE(session->write(chunk));
  ASSERT_TRUE(session->write(R"("}},"jsonrpc":"2.0","id":"huge"})" "\n"));
  auto reply = session->reply("huge", std::chrono::seconds(60));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->value("error", nlohmann::json()), nlohmann::json({{"code", -32600}, {"message", "message too large: a message may take at most 16777216 bytes"}}));
  const std::size_t peak = peak_memory_kib(session->pid());
  std::printf("a line of %zu MiB: the session's peak memory went from %zu KiB to %zu KiB\n", kLine >> 20, before,
              peak);
  // A kept line would add all of its 200 MiB; the sanitizers magnify what a read buffer costs.
  EXPECT_LT(peak - std::min(peak, before), (kLine >> 10) * 3 / 4);
  auto next = session->call("list_recent", nlohmann::json::object(), std::chrono::seconds(30));
  ASSERT_TRUE(next && next->contains("result"));
  EXPECT_EQ(session->finish(std::chrono::seconds(30)), 0);
}

TEST(Serve, ClosingTheInputEndsTheSessionWhileACallIsStuck) {
  TempDir dir;
  auto session = start_session(dir, true);
  ASSERT_TRUE(session);
  auto wrote = session->call("write_memory", {{"title", "Stuck"}, {"content", "x"}}, std::chrono::seconds(30));
  ASSERT_TRUE(wrote && wrote->contains("result"));
  const auto path = nlohmann::json::parse(wrote->at("result")["content"][0].value("text", "{}"))["path"].get<std::string>();
  // A named pipe in place of the note: reading it waits for a writer that never comes.
  ASSERT_EQ(::mkfifo((dir / "cortex/pipe.tmp").c_str(), 0600), 0);
  fs::rename(dir / "cortex/pipe.tmp", dir / "cortex" / path);
  EXPECT_FALSE(session->call("get_note", {{"id", path}}, std::chrono::milliseconds(500)));

  const fs::path presence = dir / "data/run" / (std::to_string(session->pid()) + ".json");
  EXPECT_TRUE(fs::exists(presence));
  // Within a second is the promise; the rest is room for a loaded machine.
  EXPECT_EQ(session->finish(std::chrono::seconds(10)), 0);
  EXPECT_FALSE(fs::exists(presence));
}

// A cortex folder whose name is not UTF-8 is refused before the session starts, through the
// shared host as in-process: its path would reach the host and the serving line as other text,
// and the notes would land in another folder.
TEST(Serve, ACortexWhosePathIsNotUtf8IsRefused) {
  for (const bool through_host : {true, false}) {
    SCOPED_TRACE(through_host ? "with a host running" : "in-process");
    TempDir dir;
    std::optional<HostProcess> host;
    if (through_host) {
      host.emplace(dir.path());
      ASSERT_TRUE(host->endpoint());
    } else {
      fs::create_directories(dir / "data/host.log");  // no host can be started
    }
    const fs::path cortex = dir / "caf\xE9";
    fs::create_directories(cortex);
    std::map<std::string, std::optional<std::string>> env;
    for (const auto& [k, v] : server_env(dir)) env[k] = v;
    env["QUILLVANE_CORTEX"] = std::nullopt;
    auto session = ServeSession::start(quillvane_binary(), {"mcp", "serve", "--cortex", cortex.string()}, env,
                                       dir / "serve.err");
    ASSERT_TRUE(session);
    if (session->initialize(std::chrono::seconds(30))) {
      session->call("write_memory", {{"title", "Menu"}, {"content", "Soup of the day."}}, std::chrono::seconds(30));
    }
    EXPECT_EQ(session->finish(std::chrono::seconds(30)), 1);
    EXPECT_EQ(dir.read("serve.err"), "Error: invalid path: " + (dir / "caf\\xE9").string() +
                                         " is not valid UTF-8; rename the folder to use it as a cortex\n");
    EXPECT_TRUE(fs::is_empty(cortex));
    EXPECT_FALSE(fs::exists(dir / "caf\xEF\xBF\xBD"));
  }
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
