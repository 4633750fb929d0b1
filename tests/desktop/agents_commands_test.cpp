// The agent commands as the page invokes them, with a stand-in `claude` on PATH that keeps
// .claude.json as Claude Code does: what they write, what they answer, and that a failed switch
// says so instead of reporting a connection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "agents/support/registering_claude.h"
#include "desktop/support/command_env.h"
#include "mcp/json_writer.h"
#include "platform/process.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using testing::CommandEnv;

class AgentCommands : public ::testing::Test {
 protected:
  AgentCommands() {
    ::unsetenv("CLAUDE_CONFIG_DIR");
    testing::write_registering_claude(env.root() / "bin");
  }
  Reply call(const std::string& command, const std::string& args = "") { return env.call(command, args); }
  fs::path home() const { return env.root() / "home"; }
  std::string agents_json() const { return testing::read_file(env.config_dir() / "agents.json"); }
  // The report a command answered; its status.
  std::string status(const Reply& r) {
    EXPECT_EQ(r.kind, Reply::Kind::json) << r.body;
    auto v = json::parse(r.body);
    return v && v->is_object() ? (*v)["status"].get<std::string>() : "(no report: " + r.body + ")";
  }
  // Everything set-up writes: the home folder (Claude Code's files and the skills), agents.json
  // and the calls of `claude`.
  std::map<std::string, std::string> written() {
    auto out = testing::snapshot(home());
    out["agents.json"] = agents_json();
    out["calls"] = testing::read_file(env.root() / "bin/calls.log");
    return out;
  }
  void forget_set_up() {
    for (const auto& entry : fs::directory_iterator(home())) fs::remove_all(entry.path());
    fs::remove(env.config_dir() / "agents.json");
    fs::remove(env.root() / "bin/calls.log");
  }
  CommandEnv& env = CommandEnv::get();
  const fs::path program = fs::path(QV_BINARY_DIR) / "quillvane";
};

TEST_F(AgentCommands, ConnectingClaudeCodeWritesWhatTheCommandLineWrites) {
  forget_set_up();
  auto cli = platform::run_child(program.string(), {"setup", "claude-code", "--cortex", env.cortex().string()},
                                 std::chrono::seconds(60));
  ASSERT_TRUE(cli && cli->exit_code == 0) << (cli ? cli->out + cli->err : cli.error().message());
  const auto by_cli = written();
  ASSERT_TRUE(by_cli.contains(".claude.json")) << "claude mcp add did not run";
  forget_set_up();

  const std::string settings = (home() / ".claude/settings.json").string();
  EXPECT_EQ(call("connect_claude_code", R"({"remove":false})"),
            Reply::json(json::Value("Connected Claude Code, in every project, to Quillvane\n"
                                    "  agent cortex " + env.cortex().string() + "\n"
                                    "  MCP server   quillvane -> " + program.string() +
                                    " mcp serve --client claude-code\n"
                                    "  hooks        briefing at session start, save reminder after edits (" +
                                    settings + ")\n"
                                    "  skills       /quillvane-save, quillvane-search\n"
                                    "  permission   mcp__quillvane tools run without asking\n"
                                    "Start a new Claude Code session to use it.")));
  EXPECT_EQ(written(), by_cli);
  EXPECT_EQ(status(call("agents_status")), "connected");

  EXPECT_EQ(call("connect_claude_code", R"({"remove":true})"),
            Reply::json(json::Value("Agents are off: Claude Code is disconnected from Quillvane.")));
  EXPECT_FALSE(fs::exists(home() / ".claude.json"));
  EXPECT_EQ(status(call("agents_status")), "off");
}

TEST_F(AgentCommands, TheSwitchRepairAndCortexChangeAgentsJsonAndAFailureSaysSo) {
  forget_set_up();
  const std::string cortex = env.cortex().string();
  auto settings = [](bool enabled, const std::string& folder) {
    return std::string("{\n  \"version\": 1,\n  \"enabled\": ") + (enabled ? "true" : "false") +
           ",\n  \"cortex\": " + json::write_compact(json::Value(folder)) + "\n}";
  };
  // On with no cortex chosen yet: the one QUILLVANE_CORTEX names.
  EXPECT_EQ(status(call("set_agents_enabled", R"({"on":true})")), "connected");
  EXPECT_EQ(agents_json(), settings(true, cortex));
  EXPECT_EQ(status(call("set_agents_enabled", R"({"on":false})")), "off");
  EXPECT_EQ(agents_json(), settings(false, cortex));
  EXPECT_FALSE(fs::exists(home() / ".claude.json"));

  // A set-up that fails answers its sentence, never a report that would show the switch moved.
  std::ofstream(env.root() / "bin/fail") << "";
  EXPECT_EQ(call("set_agents_enabled", R"({"on":true})"), Reply::error("`claude mcp add` failed: boom"));
  EXPECT_EQ(call("use_cortex_for_agents", "{\"path\":" + json::write_compact(json::Value(cortex)) + "}"),
            Reply::error("`claude mcp add` failed: boom"));
  fs::remove(env.root() / "bin/fail");

  // Repair keeps agents off when agents.json says off.
  ASSERT_EQ(status(call("set_agents_enabled", R"({"on":false})")), "off");
  EXPECT_EQ(status(call("repair_agents")), "off");
  EXPECT_EQ(agents_json(), settings(false, cortex));

  // Another folder becomes the agents' cortex, as given.
  const fs::path other = env.root() / "Other cortex";
  fs::create_directories(other);
  auto report = call("use_cortex_for_agents", "{\"path\":" + json::write_compact(json::Value(other.string())) + "}");
  EXPECT_EQ(status(report), "connected");
  EXPECT_EQ(agents_json(), settings(true, other.string()));
  EXPECT_EQ(status(call("repair_agents")), "connected");
}

}  // namespace
}  // namespace qv::desktop
