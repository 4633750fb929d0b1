// The agent harnesses people run, installed from npm at pinned versions (scripts/fetch-deps.sh):
// each gets `quillvane mcp serve` registered, once through its own `mcp add` and once by
// `quillvane setup`, in a home of its own, and must report the server connected. None of them
// needs a model or the network for that.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agents/state/version.h"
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
const fs::path kCodex = kModules / "@openai/codex/bin/codex.js";
const fs::path kGemini = kModules / "@google/gemini-cli/bundle/gemini.js";

std::optional<fs::path> claude_program() {  // the native program in this platform's optional package
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kModules / "@anthropic-ai", ec)) {
    if (entry.path().filename().string().starts_with("claude-code-") && fs::exists(entry.path() / "claude"))
      return entry.path() / "claude";
  }
  return std::nullopt;
}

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

  // `quillvane setup <harness>` as a person runs it: no Quillvane settings in the environment, so
  // the registered `mcp serve` finds the test host's folders through the home (linked to them),
  // and the harness's own program first on PATH (in `bin`).
  void setup(const std::string& harness) {
    fs::create_directories(dir / "home/.config");
    fs::create_directories(dir / "home/.local/share");
    fs::create_directories(dir / "cortex");
    fs::create_directory_symlink(dir / "config", dir / "home/.config/quillvane");
    fs::create_directory_symlink(dir / "data", dir / "home/.local/share/quillvane");
    RunOptions options;
    options.env = client_env();
    options.env["PATH"] = (dir / "bin").string() + ":/usr/bin:/bin";
    for (const char* name : {"QUILLVANE_CONFIG_DIR", "QUILLVANE_DATA_DIR", "QUILLVANE_CORTEX"})
      options.env[name] = std::nullopt;
    auto result = run({quillvane_binary(), "setup", harness, "--cortex", (dir / "cortex").string()}, options);
    ASSERT_EQ(result.status, 0) << result.out << result.err;
  }

  // `bin/<name>`: runs `program`, through Node when it is a script.
  void on_path(const std::string& name, const fs::path& program) {
    std::string run = program.extension() == ".js" ? "'" + kNode.string() + "' " : "";
    dir.write("bin/" + name, "#!/bin/sh\nexec " + run + "'" + program.string() + "' \"$@\"\n");
    fs::permissions(dir / "bin" / name, fs::perms::owner_all, fs::perm_options::add);
  }

  // Codex's app server starts the configured servers and reports each one's tools, or the error
  // that stopped it: the one server must be ours, with all its tools.
  void expect_codex_lists_the_tools() {
    auto app = ServeSession::start(kNode.string(), {kCodex.string(), "app-server"}, client_env(), dir / "codex.err");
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
    EXPECT_EQ(servers[0]["serverInfo"]["version"], lib::kVersion) << servers[0]["serverInfo"];
    std::vector<std::string> tools;
    for (const auto& [name, tool] : servers[0]["tools"].items()) tools.push_back(name);
    EXPECT_EQ(tools, kTools);
  }

  void expect_claude_connected(const fs::path& claude) {
    auto got = client({claude.string(), "mcp", "get", "quillvane"});
    EXPECT_NE(got.out.find("\n  Status: ✔ Connected\n"), std::string::npos) << got.out << got.err;
  }

  // Gemini lists each server's command line; the list goes to standard error.
  void expect_gemini_connected(const std::vector<std::string>& command) {
    auto listed = client({kNode.string(), kGemini.string(), "mcp", "list"});
    std::string line = "✓ quillvane:";
    for (const auto& arg : command) line += " " + arg;
    EXPECT_NE((listed.out + listed.err).find(line + " (stdio) - Connected\n"), std::string::npos)
        << listed.out << listed.err;
  }

  void trust_work_folder_for_claude() {
    dir.write("home/.claude.json", Json{{"projects", {{work.string(), {{"hasTrustDialogAccepted", true}}}}}}.dump());
  }
  void trust_work_folder_for_gemini() {
    dir.write("home/.gemini/trustedFolders.json", Json{{work.string(), "TRUST_FOLDER"}}.dump());
  }

  TempDir dir;
  fs::path work;
  std::optional<HostProcess> host;
};

// Codex opens its sessions with `server/discover` at the newest revision.
TEST_F(RealClient, CodexListsTheMemoryTools) {
  if (!fs::exists(kCodex) || !fs::exists(kNode)) GTEST_SKIP() << "Codex or Node 22 is not installed (scripts/fetch-deps.sh)";
  auto serve = serve_args("codex");
  serve.insert(serve.begin(), quillvane_binary());
  client(add_command({kNode.string(), kCodex.string(), "mcp", "add", "quillvane"}, "--env", serve));
  expect_codex_lists_the_tools();
}

TEST_F(RealClient, CodexAcceptsWhatSetupWrites) {
  if (!fs::exists(kCodex) || !fs::exists(kNode)) GTEST_SKIP() << "Codex or Node 22 is not installed (scripts/fetch-deps.sh)";
  on_path("codex", kCodex);
  setup("codex");
  EXPECT_TRUE(fs::exists(dir / "home/.codex/hooks.json"));
  expect_codex_lists_the_tools();
}

// Claude Code discovers the server, then lists its tools; it checks servers only in folders the
// user trusts.
TEST_F(RealClient, ClaudeCodeReportsTheServerConnected) {
  auto claude = claude_program();
  if (!claude) GTEST_SKIP() << "Claude Code is not installed (scripts/fetch-deps.sh)";
  trust_work_folder_for_claude();
  client(add_command({claude->string(), "mcp", "add", "--scope", "user", "quillvane", quillvane_binary()}, "-e",
                     serve_args("claude-code")));
  expect_claude_connected(*claude);
}

// Set-up registers the server through `claude mcp add` and writes the hooks and the permission into
// ~/.claude/settings.json, which Claude Code must still read without complaint.
TEST_F(RealClient, ClaudeCodeAcceptsWhatSetupWrites) {
  auto claude = claude_program();
  if (!claude) GTEST_SKIP() << "Claude Code is not installed (scripts/fetch-deps.sh)";
  trust_work_folder_for_claude();
  on_path("claude", *claude);
  setup("claude-code");
  EXPECT_NE(dir.read("home/.claude/settings.json").find("hooks"), std::string::npos);
  expect_claude_connected(*claude);
}

// Gemini CLI opens with `initialize` and a `ping`; it checks servers only in trusted folders.
TEST_F(RealClient, GeminiCliReportsTheServerConnected) {
  if (!fs::exists(kGemini) || !fs::exists(kNode)) GTEST_SKIP() << "Gemini CLI or Node 22 is not installed (scripts/fetch-deps.sh)";
  trust_work_folder_for_gemini();
  client(add_command({kNode.string(), kGemini.string(), "mcp", "add", "--scope", "user", "quillvane", quillvane_binary()},
                     "-e", serve_args("gemini")));
  auto command = serve_args("gemini");
  command.insert(command.begin(), quillvane_binary());
  expect_gemini_connected(command);
}

// Set-up writes the server and the briefing hook into ~/.gemini/settings.json itself.
TEST_F(RealClient, GeminiCliAcceptsWhatSetupWrites) {
  if (!fs::exists(kGemini) || !fs::exists(kNode)) GTEST_SKIP() << "Gemini CLI or Node 22 is not installed (scripts/fetch-deps.sh)";
  trust_work_folder_for_gemini();
  setup("gemini");
  expect_gemini_connected({quillvane_binary(), "mcp", "serve", "--client", "gemini"});
}

}  // namespace
}  // namespace qv::testing
