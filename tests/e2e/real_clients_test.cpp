// The agent harnesses people run, installed from npm at pinned versions (scripts/fetch-deps.sh):
// each gets `quillvane mcp serve` registered through its own `mcp add` in a home of its own, and
// must report the server connected. None of them needs a model or the network for that.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/host_process.h"
#include "e2e/support/run.h"
#include "e2e/support/serve_session.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

const fs::path kModules = fs::path(QV_DEPS_DIR) / "agent-clients/node_modules";
const fs::path kNode = fs::path(QV_DEPS_DIR) / "node22/package/bin/node";

const std::vector<std::string> kTools = {"add_fact",        "append_to_note", "deprecate_decision", "get_note",
                                         "list_recent",     "record_decision", "related",           "retire_fact",
                                         "revalidate_fact", "search_memory",  "wake_up",            "write_memory"};

// One client's world: its home, a folder to work in, and a running host of this build that the
// registered `mcp serve` joins, so a session goes the whole way: client, stdio proxy, host.
class RealClient : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "work");
    work = fs::canonical(dir / "work");
    host.emplace(dir.path());
    ASSERT_TRUE(host->endpoint()) << "no server.json";
  }

  // The clients run in the test's home with nothing of the machine's own settings or keys, and
  // with the traffic they would send home turned off.
  std::map<std::string, std::optional<std::string>> client_env() const {
    std::map<std::string, std::optional<std::string>> env = {
        {"HOME", (dir / "home").string()},
        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
        {"DISABLE_AUTOUPDATER", "1"},
        {"GEMINI_CLI_NO_RELAUNCH", "true"},  // no second Node process just for a larger heap
    };
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "CODEX_HOME",
                             "CLAUDE_CONFIG_DIR", "GEMINI_CLI_HOME", "OPENAI_API_KEY", "CODEX_API_KEY",
                             "ANTHROPIC_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY"})
      env[name] = std::nullopt;
    return env;
  }

  // Runs one command of a client in the work folder; it must succeed.
  RunResult client(const std::vector<std::string>& argv) const {
    RunOptions options;
    options.env = client_env();
    options.cwd = work.string();
    options.limit = 120s;
    auto result = run(argv, options);
    EXPECT_FALSE(result.timed_out) << argv[0];
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    return result;
  }

  // `mcp add` of a client: `head` (its words up to the server's name, and the program where the
  // client wants it there), the options that set the server's environment in its spelling, "--",
  // then the rest of the command.
  std::vector<std::string> add_command(std::vector<std::string> head, const std::string& env_option,
                                       const std::vector<std::string>& tail) const {
    for (const std::string& setting : {"QUILLVANE_CONFIG_DIR=" + (dir / "config").string(),
                                       "QUILLVANE_DATA_DIR=" + (dir / "data").string(),
                                       std::string("QUILLVANE_EMBEDDINGS=off")}) {
      head.push_back(env_option);
      head.push_back(setting);
    }
    head.push_back("--");
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }

  std::vector<std::string> serve_args(const std::string& agent) const {
    return {"mcp", "serve", "--cortex", (dir / "cortex").string(), "--client", agent};
  }

  TempDir dir;
  fs::path work;
  std::optional<HostProcess> host;
};

// Codex opens its sessions with `server/discover` at the newest revision. Its app server starts
// the configured servers and reports each one's tools, or the error that stopped it.
TEST_F(RealClient, CodexListsTheMemoryTools) {
  const fs::path codex = kModules / "@openai/codex/bin/codex.js";
  if (!fs::exists(codex) || !fs::exists(kNode)) GTEST_SKIP() << "Codex or Node 22 is not installed (scripts/fetch-deps.sh)";
  auto serve = serve_args("codex");
  serve.insert(serve.begin(), quillvane_binary());
  client(add_command({kNode.string(), codex.string(), "mcp", "add", "quillvane"}, "--env", serve));

  auto app = ServeSession::start(kNode.string(), {codex.string(), "app-server"}, client_env(), dir / "codex.err");
  ASSERT_TRUE(app);
  auto hello = app->request("initialize", {{"clientInfo", {{"name", "quillvane-e2e"}, {"version", "1.0.0"}}}}, 60s);
  ASSERT_TRUE(hello && hello->contains("result")) << (hello ? hello->dump() : dir.read("codex.err"));
  ASSERT_TRUE(app->notify("initialized"));
  auto status = app->request("mcpServerStatus/list", {{"detail", "toolsAndAuthOnly"}}, 90s);
  app->finish(10s);
  ASSERT_TRUE(status && status->contains("result")) << (status ? status->dump() : dir.read("codex.err"));

  const Json& servers = (*status)["result"]["data"];
  ASSERT_EQ(servers.size(), 1u) << status->dump();
  EXPECT_EQ(servers[0]["name"], "quillvane");
  EXPECT_EQ(servers[0]["toolsError"], nullptr) << servers[0]["toolsError"];
  EXPECT_EQ(servers[0]["serverInfo"]["name"], "quillvane");
  std::vector<std::string> tools;
  for (const auto& [name, tool] : servers[0]["tools"].items()) tools.push_back(name);
  EXPECT_EQ(tools, kTools);
}

// Claude Code discovers the server, then lists its tools; it checks servers only in folders the
// user trusts.
TEST_F(RealClient, ClaudeCodeReportsTheServerConnected) {
  std::optional<fs::path> claude;  // the native program in this platform's optional package
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kModules / "@anthropic-ai", ec)) {
    if (entry.path().filename().string().starts_with("claude-code-") && fs::exists(entry.path() / "claude"))
      claude = entry.path() / "claude";
  }
  if (!claude) GTEST_SKIP() << "Claude Code is not installed (scripts/fetch-deps.sh)";
  dir.write("home/.claude.json", Json{{"projects", {{work.string(), {{"hasTrustDialogAccepted", true}}}}}}.dump());
  client(add_command({claude->string(), "mcp", "add", "--scope", "user", "quillvane", quillvane_binary()}, "-e",
                     serve_args("claude-code")));

  auto got = client({claude->string(), "mcp", "get", "quillvane"});
  EXPECT_NE(got.out.find("\n  Status: ✔ Connected\n"), std::string::npos) << got.out << got.err;
}

// Gemini CLI opens with `initialize` and a `ping`; it checks servers only in trusted folders.
TEST_F(RealClient, GeminiCliReportsTheServerConnected) {
  const fs::path gemini = kModules / "@google/gemini-cli/bundle/gemini.js";
  if (!fs::exists(gemini) || !fs::exists(kNode)) GTEST_SKIP() << "Gemini CLI or Node 22 is not installed (scripts/fetch-deps.sh)";
  dir.write("home/.gemini/trustedFolders.json", Json{{work.string(), "TRUST_FOLDER"}}.dump());
  client(add_command({kNode.string(), gemini.string(), "mcp", "add", "--scope", "user", "quillvane", quillvane_binary()},
                     "-e", serve_args("gemini")));

  auto listed = client({kNode.string(), gemini.string(), "mcp", "list"});
  std::string line = "✓ quillvane: " + quillvane_binary();
  for (const auto& arg : serve_args("gemini")) line += " " + arg;
  // The list goes to standard error.
  EXPECT_NE((listed.out + listed.err).find(line + " (stdio) - Connected\n"), std::string::npos)
      << listed.out << listed.err;
}

}  // namespace
}  // namespace qv::testing
