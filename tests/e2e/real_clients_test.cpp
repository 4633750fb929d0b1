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
using namespace std::string_literals;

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
// Quillvane's folders come from the person's environment (the host's configuration folder by
// QUILLVANE_CONFIG_DIR, its data folder below XDG_DATA_HOME), which not every client passes on.
class RealClient : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "work");
    fs::create_directories(dir / "xdg");
    fs::create_directory_symlink(dir / "data", dir / "xdg/app.quillvane.desktop");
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
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "CODEX_HOME",
                             "CLAUDE_CONFIG_DIR", "GEMINI_CLI_HOME", "OPENAI_API_KEY", "CODEX_API_KEY",
                             "ANTHROPIC_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY", "QUILLVANE_DATA_DIR",
                             "QUILLVANE_CORTEX"})
      env[name] = std::nullopt;
    env["QUILLVANE_CONFIG_DIR"] = (dir / "config").string();
    env["XDG_DATA_HOME"] = (dir / "xdg").string();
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

  // `quillvane <args>` as the person runs it, in their environment, with the harnesses' own
  // programs (`bin`) on PATH or not.
  RunResult quillvane(std::vector<std::string> args, bool harnesses_on_path = true) const {
    RunOptions options;
    options.env = client_env();
    options.env["PATH"] = (harnesses_on_path ? (dir / "bin").string() + ":" : std::string()) + "/usr/bin:/bin";
    options.cwd = work.string();
    options.limit = 120s;
    args.insert(args.begin(), quillvane_binary());
    return run(args, options);
  }

  void setup(const std::string& harness) {
    fs::create_directories(dir / "cortex");
    auto result = quillvane({"setup", harness, "--cortex", (dir / "cortex").string()});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
  }

  // `doctor --json`: its verdict and problems ("message | fix"), with the test's folder as "~/".
  std::pair<std::string, std::vector<std::string>> doctor() const {
    auto result = quillvane({"doctor", "--json"});
    EXPECT_EQ(result.status, 0) << result.err;
    Json report = Json::parse(result.out, nullptr, false);
    std::vector<std::string> problems;
    for (const auto& p : report["problems"]) {
      std::string line = p["message"].get<std::string>() + " | " + p["fix"].get<std::string>();
      for (auto at = line.find(dir.path().string()); at != std::string::npos; at = line.find(dir.path().string()))
        line.replace(at, dir.path().string().size(), "~");
      problems.push_back(line);
    }
    return {report["status"].is_string() ? report["status"].get<std::string>() : "", problems};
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
  // `gemini mcp list` gives a server 5 s to connect unless its entry says otherwise: on a loaded
  // machine (or in a sanitizer build) starting the server takes longer. Its sessions wait 10 min.
  static constexpr int kGeminiTimeoutMs = 600000;
  void give_gemini_time() {
    Json settings = Json::parse(dir.read("home/.gemini/settings.json"), nullptr, true, true);
    settings["mcpServers"]["quillvane"]["timeout"] = kGeminiTimeoutMs;
    dir.write("home/.gemini/settings.json", settings.dump(2));
  }

  // The session-start hooks set-up wrote into `file` (JSON, comments allowed), each run as a
  // harness runs it (`sh -c` in the work folder) with nothing of the person's environment but
  // HOME and PATH, as a harness that strips it would: each finds the folders set-up was run with,
  // and so the agents' cortex, and prints its briefing.
  void expect_hooks_find_the_folders(const std::string& file) {
    const Json doc = Json::parse(dir.read(file), nullptr, true, true);
    std::vector<std::string> commands;
    for (const auto& [event, groups] : doc["hooks"].items()) {
      for (const auto& group : groups) {
        for (const auto& handler : group.value("hooks", Json::array())) {
          const std::string command = handler.value("command", "");
          if (command.find(" hook session-start ") != std::string::npos) commands.push_back(command);
        }
      }
    }
    ASSERT_EQ(commands.size(), 1u) << doc.dump();
    RunOptions options;
    options.cwd = work.string();
    options.input = "{}";
    auto result = run({"/usr/bin/env", "-i", "HOME=" + (dir / "home").string(), "PATH=/usr/bin:/bin", "/bin/sh", "-c",
                       commands[0]},
                      options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("# Quillvane briefing"), std::string::npos) << commands[0] << "\n" << result.out;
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

// Codex passes its servers little of its environment: set-up gives the server the folders.
TEST_F(RealClient, CodexAcceptsWhatSetupWrites) {
  if (!fs::exists(kCodex) || !fs::exists(kNode)) GTEST_SKIP() << "Codex or Node 22 is not installed (scripts/fetch-deps.sh)";
  on_path("codex", kCodex);
  setup("codex");
  expect_hooks_find_the_folders("home/.codex/hooks.json");
  expect_codex_lists_the_tools();
  EXPECT_EQ(doctor(), std::pair("connected"s, std::vector<std::string>{}));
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
  expect_hooks_find_the_folders("home/.claude/settings.json");
  expect_claude_connected(*claude);
  EXPECT_EQ(doctor(), std::pair("connected"s, std::vector<std::string>{}));
}

// Gemini CLI opens with `initialize` and a `ping`; it checks servers only in trusted folders.
TEST_F(RealClient, GeminiCliReportsTheServerConnected) {
  if (!fs::exists(kGemini) || !fs::exists(kNode)) GTEST_SKIP() << "Gemini CLI or Node 22 is not installed (scripts/fetch-deps.sh)";
  trust_work_folder_for_gemini();
  client(add_command({kNode.string(), kGemini.string(), "mcp", "add", "--scope", "user", "--timeout",
                      std::to_string(kGeminiTimeoutMs), "quillvane", quillvane_binary()},
                     "-e", serve_args("gemini")));
  auto command = serve_args("gemini");
  command.insert(command.begin(), quillvane_binary());
  expect_gemini_connected(command);
}

// Set-up writes the server and the briefing hook into ~/.gemini/settings.json itself, keeping
// the comments Gemini CLI allows there.
TEST_F(RealClient, GeminiCliAcceptsWhatSetupWrites) {
  if (!fs::exists(kGemini) || !fs::exists(kNode)) GTEST_SKIP() << "Gemini CLI or Node 22 is not installed (scripts/fetch-deps.sh)";
  trust_work_folder_for_gemini();
  dir.write("home/.gemini/settings.json", "{\n  // mine\n  \"ui\": {\"hideTips\": true} /* and this */\n}\n");
  setup("gemini");
  const std::string written = dir.read("home/.gemini/settings.json");
  EXPECT_TRUE(written.starts_with("{\n  // mine\n  \"ui\": {\"hideTips\": true} /* and this */,\n")) << written;
  expect_hooks_find_the_folders("home/.gemini/settings.json");
  EXPECT_EQ(doctor(), std::pair("connected"s, std::vector<std::string>{}));
  give_gemini_time();
  expect_gemini_connected({quillvane_binary(), "mcp", "serve", "--client", "gemini"});
}

// The doctor checks what each harness runs, as registered by the harness's own `mcp add`: a
// program that is gone, one started without the folders this environment gives, and hooks left
// without the memory tools.
TEST_F(RealClient, DoctorChecksWhatEachHarnessRuns) {
  if (!fs::exists(kCodex) || !fs::exists(kGemini) || !fs::exists(kNode))
    GTEST_SKIP() << "Codex, Gemini CLI or Node 22 is not installed (scripts/fetch-deps.sh)";
  on_path("codex", kCodex);
  setup("codex");
  client({kNode.string(), kCodex.string(), "mcp", "remove", "quillvane"});
  EXPECT_EQ(doctor(), std::pair("needs_repair"s, std::vector<std::string>{
                                                     "Codex has Quillvane's hooks without its memory tools | "
                                                     "quillvane setup codex"}));
  EXPECT_NE(quillvane({"doctor"}).out.find("  Codex       hooks without the memory tools\n"), std::string::npos);

  client({kNode.string(), kCodex.string(), "mcp", "add", "quillvane", "--", quillvane_binary(), "mcp", "serve",
          "--client", "codex"});
  client({kNode.string(), kGemini.string(), "mcp", "add", "--scope", "user", "quillvane",
          (dir / "gone/quillvane").string(), "mcp", "serve", "--client", "gemini"});
  EXPECT_EQ(doctor(), std::pair("needs_repair"s,
                                std::vector<std::string>{
                                    "Codex's quillvane looks for its settings in ~/home/.config/app.quillvane.desktop, "
                                    "not in ~/config | quillvane setup codex",
                                    "Codex's quillvane keeps its data in ~/home/.local/share/app.quillvane.desktop, "
                                    "not in ~/xdg/app.quillvane.desktop | quillvane setup codex",
                                    "Gemini CLI runs ~/gone/quillvane, which doesn't exist | quillvane setup gemini"}));
}

// A step that did not happen is said, with its reason, and the exit status says so: the harness
// program is missing, or cannot read its own configuration.
TEST_F(RealClient, SetupSaysWhatItCouldNotDo) {
  if (!fs::exists(kCodex) || !fs::exists(kNode)) GTEST_SKIP() << "Codex or Node 22 is not installed (scripts/fetch-deps.sh)";
  on_path("codex", kCodex);
  fs::create_directories(dir / "cortex");
  const std::string cortex = (dir / "cortex").string();
  const std::string home = (dir / "home").string();
  struct Case {
    std::string name;
    std::string config_toml;  // Codex's, before
    std::vector<std::string> args;
    bool harnesses_on_path;
    std::string out;  // a part of standard output
    std::string err;  // the start of its error line
  };
  const std::string broken = "[mcp_servers.quillvane]\ncommand = 'x'\n[mcp_servers.other\n";
  const std::vector<Case> cases = {
      {"claude-code without claude", "", {"setup", "claude-code", "--cortex", cortex}, false,
       "\nCouldn't connect Claude Code to Quillvane\n  MCP server   not added: claude isn't on PATH; add it yourself:\n"
       "               claude mcp add quillvane --scope user -e QUILLVANE_CONFIG_DIR=" + (dir / "config").string() +
           " -e QUILLVANE_DATA_DIR=" + (dir / "xdg/app.quillvane.desktop").string() + " -- '" + quillvane_binary() +
           "' mcp serve --client claude-code\n",
       "Error: Claude Code isn't connected: claude isn't on PATH\n"},
      {"codex without codex", "", {"setup", "codex"}, false, "\nCouldn't connect Codex to Quillvane\n",
       "Error: Codex isn't connected: codex isn't on PATH\n"},
      {"codex that cannot read its config.toml", broken, {"setup", "codex"}, true, "  MCP server   not added: `codex mcp add` failed: ",
       "Error: Codex isn't connected: `codex mcp add` failed: failed to load bootstrap configuration: " + home +
           "/.codex/config.toml:3:"},
      {"removal without codex", "[mcp_servers.quillvane]\ncommand = 'x'\n", {"setup", "codex", "--remove"}, false, "",
       "Error: Quillvane's MCP server is still in " + home +
           "/.codex/config.toml: codex isn't on PATH; remove it yourself: codex mcp remove quillvane\n"},
      {"removal by a codex that cannot read its config.toml", broken, {"setup", "codex", "--remove"}, true, "",
       "Error: Quillvane's MCP server is still in " + home + "/.codex/config.toml: `codex mcp remove` failed: "},
      {"removal without claude", "", {"setup", "claude-code", "--remove"}, false, "",
       "Error: Quillvane's MCP server is still in " + home +
           "/.claude.json: claude isn't on PATH; remove it yourself: claude mcp remove quillvane --scope user\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "home/.codex");
    if (!c.config_toml.empty()) dir.write("home/.codex/config.toml", c.config_toml);
    dir.write("home/.claude.json", R"({"mcpServers": {"quillvane": {"command": "x"}}})");
    auto result = quillvane(c.args, c.harnesses_on_path);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    // (after the notice that the program lies in a build folder)
    EXPECT_TRUE(result.err.substr(std::min(result.err.find("Error: "), result.err.size())).starts_with(c.err))
        << result.err;
    EXPECT_EQ(result.out.find("Connected"), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find("Disconnected"), std::string::npos) << result.out;
  }

  // With the program there and able, both steps are done and said.
  fs::remove_all(dir / "home/.codex");
  auto added = quillvane({"setup", "codex"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.out.find("\nConnected Codex to Quillvane\n"), std::string::npos) << added.out;
  auto removed = quillvane({"setup", "codex", "--remove"});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "Disconnected: Quillvane is out of Codex.\n");
  EXPECT_EQ(dir.read("home/.codex/config.toml").find("quillvane"), std::string::npos);
}

}  // namespace
}  // namespace qv::testing
