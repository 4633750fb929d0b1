// Connecting harnesses with the real binary: fake `claude` and `codex` programs on PATH record
// how they were run, HOME and the program's folders lie in the test's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/support/run.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder with bin, home, config, data and runtime below it. GoogleTest
// makes a new fixture per test, so neither settings nor the call log carry over from one test to
// the next.
class AgentsSetup : public ::testing::Test {
 protected:
  AgentsSetup() {
    for (const char* program : {"claude", "codex"}) {
      // The log's path is written into the script, so the fake needs no variable to find it. A run
      // of `codex mcp remove quillvane` appends that line followed by " | HOME=" and the home
      // folder. The fakes write nothing but the log, so the settings files checked below come from
      // the binary itself.
      dir_.write(std::string("bin/") + program,
                 "#!/bin/sh\necho \"$(basename \"$0\") $* | HOME=$HOME\" >> \"" + (dir_ / "calls.log").string() +
                     "\"\n");
      ::chmod((dir_ / "bin" / program).c_str(), 0755);
    }
    fs::create_directories(dir_ / "home");
  }

  // Runs the real binary with the same environment each time; `input` becomes its standard input,
  // which the stop hook reads.
  RunResult quillvane(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), quillvane_binary());
    RunOptions o;
    o.input = input;
    o.env["HOME"] = home();
    // The fakes come first, so they win over a claude or codex installed in /usr/bin. The system
    // folders stay because the scripts need basename.
    o.env["PATH"] = (dir_ / "bin").string() + ":/usr/bin:/bin";
    o.env["QUILLVANE_CONFIG_DIR"] = (dir_ / "config").string();
    o.env["QUILLVANE_DATA_DIR"] = (dir_ / "data").string();
    o.env["XDG_RUNTIME_DIR"] = (dir_ / "runtime").string();
    o.env["QUILLVANE_EMBEDDINGS"] = "off";
    // Taken out so that values from the shell that runs the tests can't move the settings files or
    // change the exact output compared here.
    for (const char* unset : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "QUILLVANE_CORTEX", "CLICOLOR_FORCE", "XDG_CONFIG_HOME"}) {
      o.env[unset] = std::nullopt;
    }
    // A relative path such as `--cortex brain` is resolved against this folder.
    o.cwd = dir_.path().string();
    return run(args, o);
  }

  std::string home() const { return (dir_ / "home").string(); }
  // Hands over the log and deletes it, so each call returns just the runs since the one before, or
  // an empty string when there were none.
  std::string calls() {
    std::string text = fs::exists(dir_ / "calls.log") ? dir_.read("calls.log") : "";
    fs::remove(dir_ / "calls.log");
    return text;
  }
  std::string read(const std::string& rel) const { return dir_.read(rel); }

  TempDir dir_;
};

// One long test because each step builds on what the last one left: the cortex chosen with Codex
// serves the later setups, and switching off has to undo all of them. The order of the steps
// matters.
TEST_F(AgentsSetup, SetupEachHarnessThenRemoveAndSwitchOff) {
  const std::string exe = quillvane_binary();
  const std::string h = home();
  const std::string cortex = (dir_ / "brain").string();

  // With no agents.json yet the state reads as on, but `agents on` still fails for want of a
  // cortex.
  auto state = quillvane({"agents"});
  EXPECT_EQ(state.out, "Agents are on.\n");
  auto on = quillvane({"agents", "on"});
  EXPECT_EQ(on.status, 1);
  EXPECT_EQ(on.err, "Error: choose the cortex agents use first: quillvane init\n");
  auto codex_first = quillvane({"setup", "codex"});
  EXPECT_EQ(codex_first.err, "Error: choose the cortex agents use first: --cortex <path>, or quillvane init\n");
  auto vscode = quillvane({"setup", "vscode"});
  EXPECT_EQ(vscode.status, 1);
  EXPECT_EQ(vscode.out, "");
  EXPECT_EQ(vscode.err, "Error: unknown harness vscode; supported: claude-code, codex, cursor, gemini\n");
  // None of the refused commands may leave a configuration behind.
  EXPECT_FALSE(fs::exists(dir_ / "config/agents.json"));

  // The path is given relative, but both the output and agents.json have to show it absolute,
  // since harnesses start the server from other folders.
  auto codex = quillvane({"setup", "codex", "--cortex", "brain"});
  ASSERT_EQ(codex.status, 0) << codex.err;
  EXPECT_EQ(codex.out, cortex + " is the cortex agents use.\n\nConnected Codex to Quillvane\n"
                       "  MCP server   quillvane (" + h + "/.codex/config.toml)\n"
                       "  hooks        briefing at session start (" + h + "/.codex/hooks.json)\n"
                       "  In Codex, run /hooks once to trust the briefing hook.\n\n"
                       "  skills       quillvane-save, quillvane-search (" + h +
                       "/.agents/skills, for every agent that reads it)\n"
                       "Start a new session in each to use it.\n");
  // The folders come from the environment here, which Codex does not pass on: they go with the server.
  const std::string folders = "QUILLVANE_CONFIG_DIR=" + (dir_ / "config").string() +
                              " --env QUILLVANE_DATA_DIR=" + (dir_ / "data").string();
  // The removal comes before the addition, so connecting again replaces the entry instead of
  // meeting an existing one.
  EXPECT_EQ(calls(), "codex mcp remove quillvane | HOME=" + h + "\ncodex mcp add quillvane --env " + folders +
                         " -- " + exe + " mcp serve --client codex | HOME=" + h + "\n");
  // And with the hooks, which harnesses start with no more of their environment.
  const std::string hook = "QUILLVANE_CONFIG_DIR=" + (dir_ / "config").string() +
                           " QUILLVANE_DATA_DIR=" + (dir_ / "data").string() + " " + exe + " hook";
  // The folders stand in front of the program as shell assignments, so the hook's command line
  // carries its own environment.
  EXPECT_EQ(read("home/.codex/hooks.json"),
            "{\n  \"hooks\": {\n    \"SessionStart\": [\n      {\n        \"hooks\": [\n          {\n"
            "            \"type\": \"command\",\n            \"command\": \"" + hook +
                " session-start --client codex\"\n          }\n        ]\n      }\n    ]\n  }\n}\n");
  // Setting up a harness also switches agents on and stores the cortex.
  EXPECT_EQ(read("config/agents.json"),
            "{\n  \"version\": 1,\n  \"enabled\": true,\n  \"cortex\": \"" + cortex + "\"\n}");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "home/.agents/skills/quillvane-save/SKILL.md"));

  // No --cortex here: the one saved by the Codex setup is used.
  auto claude = quillvane({"setup", "claude-code"});
  ASSERT_EQ(claude.status, 0) << claude.err;
  EXPECT_EQ(claude.out, cortex + " is the cortex agents use.\n\nConnected Claude Code to Quillvane\n"
                        "  MCP server   quillvane (" + h + "/.claude.json)\n"
                        "  hooks        briefing at session start, save reminder after edits (" + h +
                        "/.claude/settings.json)\n\n"
                        "  skills       quillvane-save, quillvane-search (" + h +
                        "/.agents/skills, for every agent that reads it)\n"
                        "Start a new session in each to use it.\n");
  // Claude Code takes one -e per variable and needs the same scope for removing as for adding,
  // while Codex takes --env and no scope.
  EXPECT_EQ(calls(), "claude mcp remove quillvane --scope user | HOME=" + h +
                         "\nclaude mcp add quillvane --scope user -e QUILLVANE_CONFIG_DIR=" + (dir_ / "config").string() +
                         " -e QUILLVANE_DATA_DIR=" + (dir_ / "data").string() + " -- " + exe +
                         " mcp serve --client claude-code | HOME=" + h + "\n");
  // Unlike Codex, this harness gets two hooks, each with a timeout, and a permission entry that
  // lets it use the server's tools without asking.
  EXPECT_EQ(read("home/.claude/settings.json"),
            "{\n  \"hooks\": {\n    \"SessionStart\": [\n      {\n        \"hooks\": [\n          {\n"
            "            \"type\": \"command\",\n            \"command\": \"" + hook +
                " session-start --client claude-code\",\n            \"timeout\": 30\n          }\n"
                "        ]\n      }\n    ],\n    \"Stop\": [\n      {\n        \"hooks\": [\n          {\n"
                "            \"type\": \"command\",\n            \"command\": \"" + hook +
                " stop\",\n            \"timeout\": 10\n          }\n        ]\n      }\n    ]\n  },\n"
                "  \"permissions\": {\n    \"allow\": [\n      \"mcp__quillvane\"\n    ]\n  }\n}\n");
  // Claude Code gets a link to the shared copy of the skill, not a second copy. read_symlink gives
  // the target as stored, so this also shows that the link is absolute.
  EXPECT_EQ(fs::read_symlink(dir_ / "home/.claude/skills/quillvane-search"),
            dir_ / "home/.agents/skills/quillvane-search");

  auto cursor = quillvane({"setup", "cursor"});
  ASSERT_EQ(cursor.status, 0) << cursor.err;
  EXPECT_NE(cursor.out.find("Connected Cursor to Quillvane\n  MCP server   quillvane (" + h +
                            "/.cursor/mcp.json)\n  hooks        briefing at session start (" + h +
                            "/.cursor/hooks.json)\n\n"),
            std::string::npos)
      << cursor.out;
  // Cursor's file has its own shape: a version, a lower-case event name and the command directly
  // in the list.
  EXPECT_EQ(read("home/.cursor/hooks.json"), "{\n  \"version\": 1,\n  \"hooks\": {\n    \"sessionStart\": [\n"
                                              "      {\n        \"command\": \"" + hook +
                                                 " session-start --client cursor\"\n      }\n    ]\n  }\n}\n");
  auto gemini = quillvane({"setup", "gemini"});
  ASSERT_EQ(gemini.status, 0) << gemini.err;
  EXPECT_NE(gemini.out.find("Connected Gemini CLI to Quillvane\n  MCP server   quillvane (" + h +
                            "/.gemini/settings.json)\n"),
            std::string::npos);

  // `agents on` connects what is installed: claude and codex on PATH, Cursor by its folder.
  auto all = quillvane({"agents", "on"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.out.find("Connected Claude Code"), std::string::npos);
  EXPECT_NE(all.out.find("Connected Codex"), std::string::npos);
  EXPECT_NE(all.out.find("Connected Cursor"), std::string::npos);
  // Gemini CLI was connected a moment ago, but there is no gemini program in bin, and `agents on`
  // leaves it out.
  EXPECT_EQ(all.out.find("Connected Gemini CLI"), std::string::npos);
  // Empties the log, so that the check after `agents off` sees only the calls of that command.
  calls();

  // The --cortex given along with --remove adds no line about a cortex to the output.
  auto removed = quillvane({"setup", "gemini", "--remove", "--cortex", "/x"});
  EXPECT_EQ(removed.out, "Disconnected: Quillvane is out of Gemini CLI.\n");
  // The file stays, with the entries that setup had added taken out.
  EXPECT_EQ(read("home/.gemini/settings.json"), "{}\n");

  auto off = quillvane({"agents", "off"});
  ASSERT_EQ(off.status, 0) << off.err;
  EXPECT_EQ(off.out, "Agents are off: Quillvane is out of every harness.\n");
  // One removal for each harness that has a program to call; Cursor is disconnected through its
  // files alone.
  EXPECT_EQ(calls(), "claude mcp remove quillvane --scope user | HOME=" + h + "\ncodex mcp remove quillvane | HOME=" +
                         h + "\n");
  EXPECT_EQ(read("home/.claude/settings.json"), "{}\n");
  EXPECT_EQ(read("home/.codex/hooks.json"), "{}\n");
  EXPECT_EQ(read("home/.cursor/mcp.json"), "{}\n");
  // The version stays here, so what is left is not an empty object as in the other files.
  EXPECT_EQ(read("home/.cursor/hooks.json"), "{\n  \"version\": 1,\n  \"hooks\": {}\n}\n");
  // Looks at the link itself. A plain exists() follows it and would call a dangling link missing,
  // and its target is removed as well.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "home/.claude/skills/quillvane-save")));
  EXPECT_FALSE(fs::exists(dir_ / "home/.agents/skills/quillvane-save"));
  EXPECT_EQ(quillvane({"agents"}).out, "Agents are off.\n");
}

TEST_F(AgentsSetup, HooksAnswerInEachHarnessShape) {
  // Writes the configuration directly, so the hooks are tested without any setup. The raw string
  // stops at the opening quote of the path, and the last literal closes the quote and the object.
  dir_.write("config/agents.json", R"({"version":1,"enabled":true,"cortex":")" + (dir_ / "brain").string() + "\"}");
  fs::create_directories(dir_ / "brain");
  auto plain = quillvane({"hook", "session-start", "--client", "claude-code"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(plain.out.starts_with("# Quillvane briefing\n\n"));
  EXPECT_TRUE(plain.out.ends_with("\nThe cortex has no memories yet.\n\n"));
  // Claude Code and Codex both take the briefing as plain text.
  EXPECT_EQ(quillvane({"hook", "session-start", "--client", "codex"}).out, plain.out);
  auto gemini = quillvane({"hook", "session-start", "--client", "gemini"});
  // The \n in this raw string are a backslash and an n, as JSON escapes a line break inside a
  // string.
  EXPECT_TRUE(gemini.out.starts_with(R"({"hookSpecificOutput":{"hookEventName":"SessionStart","additionalContext":"# Quillvane briefing\n\n)"));
  EXPECT_TRUE(gemini.out.ends_with("\"}}\n"));
  auto cursor = quillvane({"hook", "session-start", "--client", "cursor"});
  EXPECT_TRUE(cursor.out.starts_with(R"({"additional_context":"# Quillvane briefing)"));

  // The stop hook: three edits block once with the reminder; the rerun is silent.
  std::string edit = R"({"message":{"content":[{"type":"tool_use","name":"Edit","input":{}}]}})";
  dir_.write("t.jsonl", edit + "\n" + edit + "\n" + edit + "\n");
  std::string input = R"({"session_id":"abc","transcript_path":")" + (dir_ / "t.jsonl").string() + "\"}";
  auto stop = quillvane({"hook", "stop"}, input);
  EXPECT_EQ(stop.status, 0);
  EXPECT_TRUE(stop.out.starts_with(R"({"decision":"block","reason":"Quillvane: files changed since anything was last saved to memory.)"));
  // The same session asks again. A block makes the agent carry on and later stop again, so a
  // reminder at each stop would keep it from ever finishing.
  EXPECT_EQ(quillvane({"hook", "stop"}, input).out, "");

  // Hook entries still in a harness's settings must do nothing once agents are off: exit status 0
  // and no output.
  dir_.write("config/agents.json", R"({"version":1,"enabled":false,"cortex":null})");
  for (const char* client : {"claude-code", "codex", "cursor", "gemini"}) {
    auto off = quillvane({"hook", "session-start", "--client", client});
    EXPECT_EQ(off.status, 0);
    EXPECT_EQ(off.out, "");
  }
}

TEST_F(AgentsSetup, HooksNeverFailTowardsTheHarness) {
  std::string edit = R"({"message":{"content":[{"type":"tool_use","name":"Edit","input":{}}]}})";
  dir_.write("t.jsonl", edit + "\n" + edit + "\n" + edit + "\n");
  // A plain file stands where the hook needs its folder, so the run meets an error. The three
  // edits would otherwise bring the reminder, as in the test above.
  dir_.write("runtime/quillvane-hooks", "a file in the way");
  auto stop = quillvane({"hook", "stop"}, R"({"session_id":"s","transcript_path":")" + (dir_ / "t.jsonl").string() + "\"}");
  // The error goes to standard error alone; status 0 and empty output let the harness carry on.
  EXPECT_EQ(stop.status, 0);
  EXPECT_EQ(stop.out, "");
  EXPECT_TRUE(stop.err.starts_with("quillvane: ")) << stop.err;

  // There is no agents.json in this test, so no cortex is known. The message goes to standard
  // output because that is what the agent gets to read.
  auto start = quillvane({"hook", "session-start", "--client", "claude-code"});
  EXPECT_EQ(start.status, 0);
  EXPECT_EQ(start.out, "Quillvane: no cortex for agents yet: choose one in Quillvane, run quillvane init, or pass "
                       "--cortex <path>. Tell the user if they ask about memory.\n");
}

TEST_F(AgentsSetup, DoctorAsTextAndJson) {
  auto text = quillvane({"doctor"});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(text.out.starts_with("Agents        not connected\n  Claude Code not connected\n")) << text.out;
  auto json = quillvane({"doctor", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_TRUE(json.out.starts_with("{\n  \"exe\": \"" + quillvane_binary() + "\",\n"));
  EXPECT_TRUE(json.out.ends_with("\n}\n"));
  // The first closing brace on a line of its own must be the last three characters, so in 100
  // characters it is found at 97. A second object would put one earlier.
  EXPECT_EQ(json.out.find("\n}\n"), json.out.size() - 3);  // one object

  RunOptions o;
  o.env["HOME"] = home();
  // Without pipefail the status is that of head, so this shows just that the pipeline itself
  // succeeds.
  auto piped = run({"/bin/sh", "-c", quillvane_binary() + " doctor | head -1"}, o);
  EXPECT_EQ(piped.status, 0);
  // With pipefail the status of doctor counts too. head leaves after one byte, and a program ended
  // by writing to the closed pipe would make the status 141. bash is named because not every sh
  // has pipefail.
  auto status = run({"/bin/bash", "-c", "set -o pipefail; " + quillvane_binary() + " doctor | head -c 1 >/dev/null"}, o);
  EXPECT_EQ(status.status, 0);
}

}  // namespace
}  // namespace qv::testing
