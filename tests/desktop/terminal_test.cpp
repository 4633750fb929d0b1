// Terminal panes: real shells on real pseudo-terminals, their output and end seen as the page
// sees them, on recorded channels.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "desktop/shell_choice.h"
#include "desktop/support/command_env.h"
#include "desktop/terminal.h"
#include "desktop/terminal_commands.h"
#include "mcp/json_writer.h"
#include "platform/pty.h"
#include "testing/temp_dir.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingShell;

constexpr auto kLimit = 30s;

const TerminalShell kSh{"/bin/sh", {}, "sh"};

std::string joined(const std::vector<std::string>& messages) {
  std::string all;
  for (const auto& m : messages) all += m;
  return all;
}

// Whether process `pid` has ended (gone, or a zombie nobody reaped yet); waits up to `limit`.
bool ended(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << stat.rdbuf();
    const std::string s = text.str();
    const auto paren = s.rfind(')');
    if (s.empty() || (paren != std::string::npos && paren + 2 < s.size() && s[paren + 2] == 'Z')) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
}

class TerminalPanes : public ::testing::Test {
 protected:
  struct Open {
    std::uint32_t id = 0;
    std::uint64_t output = 0, exit = 0;
  };

  Open open(const TerminalShell& shell, std::optional<std::string> run = std::nullopt,
            terminal::Size size = {80, 24}) {
    Open o{0, next_channel_++, next_channel_++};
    auto opened = panes.open(shell, dir.path(), size, run, recorder.channel(o.output), recorder.channel(o.exit));
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    if (opened) o.id = opened->id;
    return o;
  }
  bool shows(const Open& o, std::string_view text) { return recorder.wait_messages(o.output, text, kLimit); }
  std::string output(const Open& o) { return joined(recorder.messages(o.output)); }
  // The pane's exit messages once `code` came (one message is all a pane sends).
  std::vector<std::string> exits(const Open& o, std::string_view code) {
    recorder.wait_messages(o.exit, code, kLimit);
    return recorder.messages(o.exit);
  }

  testing::TempDir dir;
  RecordingShell recorder;
  terminal::Panes panes;  // after the recorder: its threads end before the channels go

 private:
  std::uint64_t next_channel_ = 1;
};

TEST_F(TerminalPanes, TypedTextReachesTheShellAndItsEndComesAfterAllItsOutput) {
  const Open pane = open(kSh);
  ASSERT_TRUE(panes.write(pane.id, "echo out-$((40+2))\r"));
  ASSERT_TRUE(shows(pane, "out-42")) << output(pane);
  // Output written just before the end is sent before the exit code.
  ASSERT_TRUE(panes.write(pane.id, "i=0; while [ $i -lt 2000 ]; do echo line-$i; i=$((i+1)); done; echo tail-end; exit 7\r"));
  EXPECT_EQ(exits(pane, "7"), std::vector<std::string>{"7"});
  EXPECT_NE(output(pane).find("tail-end"), std::string::npos) << output(pane).substr(output(pane).size() - 200);
  EXPECT_EQ(panes.write(pane.id, "echo late\r"), std::unexpected(std::string("terminal 1 is closed")));
  EXPECT_TRUE(panes.resize(pane.id, {100, 30}));
  panes.close(pane.id);
}

TEST_F(TerminalPanes, PanesAreNumberedFromOneAndAFailedOpenTakesNoNumber) {
  auto failed = panes.open({"/nonexistent/shell", {}, "shell"}, dir.path(), {80, 24}, std::nullopt,
                           recorder.channel(100), recorder.channel(101));
  EXPECT_EQ(failed, std::unexpected(std::string("couldn't start /nonexistent/shell: No such file or directory")));
  const Open first = open(kSh);
  const Open second = open(kSh);
  EXPECT_EQ(first.id, 1u);
  EXPECT_EQ(second.id, 2u);
  panes.close(first.id);
  EXPECT_EQ(exits(first, "1"), std::vector<std::string>{"1"});
  EXPECT_EQ(open(kSh).id, 3u);
  EXPECT_TRUE(recorder.messages(100).empty() && recorder.messages(101).empty());
}

TEST_F(TerminalPanes, TheShellRunsInTheFolderWithTheTerminalsEnvironment) {
  ::setenv("TERM_PROGRAM", "another", 1);
  const Open pane = open(kSh);
  ASSERT_TRUE(panes.write(pane.id, "echo \"[$TERM|$COLORTERM|$TERM_PROGRAM|$CHERE_INVOKING|$(pwd)]\"\r"));
  EXPECT_TRUE(shows(pane, "[xterm-256color|truecolor|Quillvane|1|" + dir.path().string() + "]")) << output(pane);
}

TEST_F(TerminalPanes, AResizeIsWhatTheProgramsSee) {
  const Open pane = open(kSh);
  ASSERT_TRUE(panes.write(pane.id, "stty size\r"));
  ASSERT_TRUE(shows(pane, "24 80")) << output(pane);
  ASSERT_TRUE(panes.resize(pane.id, {100, 30}));
  ASSERT_TRUE(panes.write(pane.id, "stty size\r"));
  ASSERT_TRUE(shows(pane, "30 100")) << output(pane);
  ASSERT_TRUE(panes.resize(pane.id, {0, 0}));
  ASSERT_TRUE(panes.write(pane.id, "stty size\r"));
  EXPECT_TRUE(shows(pane, "1 1")) << output(pane);
}

TEST_F(TerminalPanes, ACommandToRunIsTypedOnceTheShellHasShownItsPrompt) {
  const Open pane = open(kSh, "echo typed-$((2+3))");
  EXPECT_TRUE(shows(pane, "typed-5")) << output(pane);
}

TEST_F(TerminalPanes, ClosingHangsUpTheShellAndTheJobsItRuns) {
  const Open pane = open({"/bin/bash", {"--norc", "--noprofile", "-i"}, "bash"});
  // Each prints its number and a mark that the echo of the typed line does not hold.
  ASSERT_TRUE(panes.write(pane.id, "sleep 300 & printf 'bg=%s %s-done\\n' $! b\r"));
  ASSERT_TRUE(shows(pane, " b-done")) << output(pane);
  ASSERT_TRUE(panes.write(pane.id, "sh -c 'printf \"fg=%s %s-done\\n\" $$ f; exec sleep 301'\r"));
  ASSERT_TRUE(shows(pane, " f-done")) << output(pane);
  std::smatch bg, fg;
  const std::string text = output(pane);
  ASSERT_TRUE(std::regex_search(text, bg, std::regex("bg=(\\d+) b-done")));
  ASSERT_TRUE(std::regex_search(text, fg, std::regex("fg=(\\d+) f-done")));
  panes.close(pane.id);
  EXPECT_EQ(exits(pane, "1"), std::vector<std::string>{"1"});
  EXPECT_TRUE(ended(std::stoi(bg[1]), kLimit));
  EXPECT_TRUE(ended(std::stoi(fg[1]), kLimit));
}

// A program that neither reads its input nor ends on a hang-up: a large paste holds up nothing
// but its own pane, and closing the pane still ends it.
TEST_F(TerminalPanes, AProgramThatReadsNothingHoldsUpOnlyItsOwnPane) {
  const Open stuck = open({"/bin/sh", {"-c", "trap '' HUP; echo ready; exec sleep 600"}, "sh"});
  ASSERT_TRUE(shows(stuck, "ready"));
  const std::string paste(1 << 20, 'x');
  ASSERT_TRUE(panes.write(stuck.id, paste));
  ASSERT_TRUE(panes.write(stuck.id, paste));
  const Open other = open(kSh);
  ASSERT_TRUE(panes.write(other.id, "echo still-$((1+1))\r"));
  EXPECT_TRUE(shows(other, "still-2")) << output(other);
  ASSERT_TRUE(panes.resize(stuck.id, {90, 20}));
  panes.close(stuck.id);
  EXPECT_EQ(exits(stuck, "1"), std::vector<std::string>{"1"});
}

// The processes of the session `leader` leads once there is one (none after `limit`).
std::vector<pid_t> session_once_running(pid_t leader, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto members = platform::session_members(leader);
    if (!members.empty() || std::chrono::steady_clock::now() > until) return members;
    std::this_thread::sleep_for(20ms);
  }
}

// When the application ends: a shell that ignores the hang-up, and jobs that ignore it under a
// shell that ignores it too or under one that ends on it, are all killed once the grace has
// passed, and the panes are not left before each end has been reported. No pane opens after.
TEST_F(TerminalPanes, ShuttingDownEndsEveryShellAndTheJobsThatIgnoreTheHangUp) {
  const TerminalShell bash{"/bin/bash", {"--norc", "--noprofile", "-i"}, "bash"};
  const Open deaf = open(bash);
  // Each shell prints its number and a mark that the echo of the typed line does not hold.
  ASSERT_TRUE(panes.write(deaf.id, "trap '' HUP; printf 'shell=%s %s-up\\n' $$ s; sleep 600\r"));
  const Open hearing = open(bash);
  ASSERT_TRUE(panes.write(hearing.id, "printf 'shell=%s %s-up\\n' $$ s; nohup sleep 601 >/dev/null 2>&1\r"));
  std::vector<pid_t> jobs;
  for (const Open* pane : {&deaf, &hearing}) {
    ASSERT_TRUE(shows(*pane, " s-up")) << output(*pane);
    std::smatch shell;
    const std::string text = output(*pane);
    ASSERT_TRUE(std::regex_search(text, shell, std::regex("shell=(\\d+) s-up")));
    const auto running = session_once_running(std::stoi(shell[1]), kLimit);
    ASSERT_EQ(running.size(), 1u) << "the sleep";
    jobs.push_back(running.front());
  }
  panes.shut_down();
  EXPECT_EQ(recorder.messages(deaf.exit), std::vector<std::string>{"1"});
  EXPECT_EQ(recorder.messages(hearing.exit), std::vector<std::string>{"1"});
  for (const pid_t job : jobs) EXPECT_TRUE(ended(job, kLimit)) << job;
  EXPECT_EQ(panes.open(kSh, dir.path(), {80, 24}, std::nullopt, recorder.channel(300), recorder.channel(301)),
            std::unexpected(std::string("the application is closing")));
}

TEST_F(TerminalPanes, AShellKilledByASignalReportsItAsShellsDo) {
  const Open pane = open(kSh);
  ASSERT_TRUE(panes.write(pane.id, "kill -KILL $$\r"));
  EXPECT_EQ(exits(pane, "137"), std::vector<std::string>{std::to_string(128 + SIGKILL)});
}

TEST(ShellChoice, TheChosenShellTrimmedAndStartedAsALoginShell) {
  ::unsetenv("QUILLVANE_SHELL");
  struct Case {
    std::optional<std::string> setting;
    std::string program, name;
    std::vector<std::string> args;
  } cases[] = {
      {"  /usr/bin/bash  ", "/usr/bin/bash", "bash", {"--login", "-i"}},
      {"zsh", "zsh", "zsh", {"--login", "-i"}},
      {"/usr/bin/fish", "/usr/bin/fish", "fish", {"--login", "-i"}},
      {"/bin/sh", "/bin/sh", "sh", {"-l", "-i"}},
      {"/usr/bin/dash", "/usr/bin/dash", "dash", {"-l", "-i"}},
      {"/opt/BASH", "/opt/BASH", "BASH", {"--login", "-i"}},
      {"/usr/bin/pwsh", "/usr/bin/pwsh", "pwsh", {}},
  };
  for (const auto& c : cases) {
    const auto shell = pick_shell(c.setting);
    EXPECT_EQ(shell.program, c.program) << *c.setting;
    EXPECT_EQ(shell.name, c.name) << *c.setting;
    EXPECT_EQ(shell.args, c.args) << *c.setting;
  }
}

TEST(ShellChoice, WithoutASettingTheEnvironmentThenTheAccountsShell) {
  ::setenv("QUILLVANE_SHELL", "/usr/bin/dash", 1);
  ::setenv("SHELL", "/usr/bin/zsh", 1);
  EXPECT_EQ(pick_shell(std::string("   ")).program, "/usr/bin/dash");
  ::unsetenv("QUILLVANE_SHELL");
  EXPECT_EQ(pick_shell(std::nullopt).program, "/usr/bin/zsh");
  ::unsetenv("SHELL");
  EXPECT_FALSE(pick_shell(std::nullopt).program.empty());  // the password database's, else /bin/sh
}

TEST(TerminalCommands, OnlyClaudeItselfStandsForTheAgentCommand) {
  struct Case {
    std::optional<std::string> run, agent, typed;
  } cases[] = {
      {"claude", "  claude --model opus ", "claude --model opus"},
      {"claude", "   ", "claude"},
      {"claude", std::nullopt, "claude"},
      {"claude ", "claude --model opus", "claude "},
      {"Claude", "claude --model opus", "Claude"},
      {"claude --resume s-42", "claude --model opus", "claude --resume s-42"},
      {std::nullopt, "claude --model opus", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(commands::command_to_run(c.run, c.agent), c.typed) << c.run.value_or("none") << " / " << c.agent.value_or("none");
}

// The command as the page calls it: "claude" stands for the agent command of Settings, a size
// of 0 is 1, and the shell of Settings starts as a login shell.
TEST(TerminalCommands, OpenTypesTheAgentCommandInTheShellOfSettings) {
  auto& env = testing::CommandEnv::get();
  General general;
  general.shell = "/bin/sh";
  general.agent_command = "echo agent-$((3*3)); stty size";
  ASSERT_TRUE(env.state().settings().set_general(general));
  const Reply opened = env.call(
      "terminal_open", R"({"cols":0,"rows":0,"run":"claude","output":"__CHANNEL__:901","exit":"__CHANNEL__:902"})");
  ASSERT_EQ(opened.kind, Reply::Kind::json) << opened.body;
  auto reply = json::parse(opened.body);
  ASSERT_TRUE(reply);
  EXPECT_EQ(json::write_compact((*reply)["shell"]), R"({"program":"/bin/sh","args":["-l","-i"],"name":"sh"})");
  const auto id = (*reply)["id"].get<std::uint64_t>();
  EXPECT_TRUE(env.shell().wait_messages(901, "agent-9", kLimit)) << joined(env.shell().messages(901));
  EXPECT_TRUE(env.shell().wait_messages(901, "\n1 1", kLimit)) << joined(env.shell().messages(901));
  EXPECT_EQ(env.call("terminal_close", "{\"id\":" + std::to_string(id) + "}"), Reply::null());
  EXPECT_TRUE(env.shell().wait_messages(902, "1", kLimit));
  EXPECT_EQ(env.call("terminal_shell"), Reply::json_text(R"({"program":"/bin/sh","args":["-l","-i"],"name":"sh"})"));
}

}  // namespace
}  // namespace qv::desktop
