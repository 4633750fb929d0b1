/*
 * Checks the doctor's report from gathering to output. Computer builds a made-up machine in a
 * temporary folder, the table of cases fills it with settings and programs, and collect() turns
 * that into a status and a list of problems with fixes. The later tests fill a Report by hand
 * where they need each field under control, and compare the JSON and the text made from it.
 * Problem texts and their order are compared exactly, so a change of wording in the doctor has to
 * be made here too.
 */
#include "agents/doctor/report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "agents/doctor/render.h"
#include "agents/state/version.h"
#include "core/index/index.h"
#include "core/index/note_problems.h"
#include "mcp/json_writer.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::doctor {
namespace {

namespace fs = std::filesystem;

// One computer: a home, a configuration folder, a run folder and a PATH of its own.
// Its folders come from the environment, as a harness that passes it on sees them too.
class Computer {
 public:
  // PATH names nothing but the fixture's own bin folder, so harnesses installed on the real
  // machine can't slip into a report. The stub scripts still run, because they name /bin/sh by its
  // full path and use echo, which the shell has built in.
  Computer()
      : env_({{"PATH", (dir_ / "bin").string()},
              {"CODEX_HOME", std::nullopt},
              {"QUILLVANE_CONFIG_DIR", (dir_ / "config").string()},
              {"QUILLVANE_DATA_DIR", (dir_ / "data").string()},
              {"XDG_CONFIG_HOME", std::nullopt},
              {"XDG_DATA_HOME", std::nullopt}}) {
    // The configuration folder is not created here; a case that writes no settings stands for a
    // computer that was never set up.
    fs::create_directories(dir_ / "home");
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "data/run");
    paths_.home = dir_ / "home";
    paths_.claude_dir = dir_ / "home/.claude";
    paths_.claude_json = dir_ / "home/.claude.json";
    paths_.config = dir_ / "config";
    paths_.run = dir_ / "data/run";
  }
  // Puts an empty script on the PATH. It prints nothing, which is enough where a harness only has
  // to be found.
  void program(const std::string& name) {
    dir_.write("bin/" + name, "#!/bin/sh\n");
    ::chmod((dir_ / "bin" / name).c_str(), 0755);
  }
  void write(const std::string& rel, const std::string& text) { dir_.write(rel, text); }
  // With an empty argument this gives the folder with a slash at its end, which the clean-up of
  // messages below relies on.
  std::string path(const std::string& rel) const { return (dir_ / rel).string(); }
  const lib::Paths& paths() const { return paths_; }

 private:
  // Has to stay in front of env_: members are initialised in the order of their declaration, and
  // env_ is built from paths inside this folder. They are destroyed in reverse, so the folder
  // outlives the environment that points to it.
  testing::TempDir dir_;
  testing::ScopedEnv env_;
  lib::Paths paths_;
};

// The args are pasted in as they stand, so a caller passes quoted JSON strings separated by
// commas, as serve below does.
std::string registration(const std::string& command, const std::string& args) {
  return R"({"command": ")" + command + R"(", "args": [)" + args + "]}";
}

struct Case {
  std::string name;
  std::function<void(Computer&)> setup;
  Status status;
  std::vector<std::string> problems;  // "message | fix"
  // Handed to collect() as it is, not worked out from the PATH, so a case can have Claude Code
  // registered while its command is missing.
  bool claude_found = true;
};

TEST(DoctorReport, ProblemsAndVerdicts) {
  const std::string serve = R"("mcp", "serve", "--client", "claude-code")";
  const std::string setup = "quillvane setup claude-code";
  // The cortex is a piece of JSON, not a plain path: pass null without quotes, or a path that
  // already has them.
  auto agents = [](Computer& c, const std::string& cortex, bool enabled = true) {
    c.write("config/agents.json", R"({"version": 1, "enabled": )" + std::string(enabled ? "true" : "false") +
                                      R"(, "cortex": )" + cortex + "}");
  };
  // Creates the folder by writing a file into it and returns its path in quotes, ready for
  // agents(). Calling it is what makes the cortex exist.
  auto cortex = [](Computer& c) {
    c.write("cortex/memory/.keep", "");
    return "\"" + c.path("cortex") + "\"";
  };
  // A program that reports the version under test, so no complaint about its age is expected.
  auto current = [](Computer& c) {
    c.write("bin/q", "#!/bin/sh\necho 'quillvane 0.9.1'\n");
    ::chmod(c.path("bin/q").c_str(), 0755);
  };
  // Registers at the top level of .claude.json, which counts for every project. A registration for
  // one project sits under "projects" instead. The program is named but not created here.
  auto user_registration = [&](Computer& c, const std::string& exe, const std::string& args) {
    c.write("home/.claude.json", R"({"mcpServers": {"quillvane": )" + registration(c.path(exe), args) + "}}");
  };
  // Each case starts on a computer of its own, so nothing carries over from one to the next. The
  // problems are listed in the order in which the report gives them.
  const std::vector<Case> cases = {
      {"never set up, nothing installed", [](Computer&) {}, Status::NotConnected,
       {"No AI harness was found on this computer | install one (Claude Code, Codex, Cursor or Gemini CLI), then "
        "run quillvane init"}},
      {"A1 unreadable settings",
       [](Computer& c) {
         // A file cut off after its first brace. With codex on the PATH, the problem about having
         // no harness at all stays away, and the unreadable settings are the single finding.
         c.write("config/agents.json", "{");
         c.program("codex");
       },
       Status::NotConnected, {"Quillvane's agent settings can't be read: ~ | choose the cortex for agents again in Quillvane, or run quillvane cortex use <path>"}},
      {"A3 old way without settings, fixed cortex shown",
       [&](Computer& c) {
         c.program("q");
         // There is no agents.json in this case. The cortex comes from the arguments of the
         // registration, and the message has to name it, since setup would keep it.
         user_registration(c, "bin/q", R"("--cortex", "/old/brain")");
         c.write("bin/q", "#!/bin/sh\necho 'quillvane 0.9.1'\n");
       },
       Status::NeedsRepair,
       {"Claude Code is connected the old way, to a cortex fixed at setup (now /old/brain) | " + setup +
        " (keeps that cortex for agents)"}},
      {"A4 no cortex chosen, Claude Code connected",
       [&](Computer& c) {
         agents(c, "null");
         // The program bin/none is never created, yet the missing choice of a cortex is the one
         // thing reported.
         user_registration(c, "bin/none", serve);
       },
       Status::NoCortex, {"No cortex is chosen for agents yet | choose one in Quillvane, or run quillvane init"}},
      {"A5 the cortex is gone, Codex connected",
       [&](Computer& c) {
         // The path is valid JSON but leads nowhere, which is told apart from null, where no
         // choice was made.
         agents(c, "\"/nowhere/brain\"");
         // Spaces around the table header and a Windows line ending must not hide the entry. The
         // bare name q is looked up on the PATH, whose bin folder is empty here, so the program
         // counts as missing.
         c.write("home/.codex/config.toml", "  [mcp_servers.quillvane]  \r\ncommand = \"q\"\n");
       },
       Status::NeedsRepair,
       {"The cortex agents use doesn't exist any more | choose another cortex for agents in Quillvane, or run "
        "quillvane cortex use <path>",
        "Codex runs q, which doesn't exist | quillvane setup codex"}},
      {"A6 A7 A8 A15: only a local registration of a missing program, no claude",
       [&](Computer& c) {
         agents(c, cortex(c));
         // One registration inside a project sets off three findings: none for every project, a
         // separate one in /p/one, and a program that is gone. The fourth comes from claude_found
         // being false.
         c.write("home/.claude.json", R"({"projects": {"/p/one": {"mcpServers": {"quillvane": )" +
                                          registration("/gone/quillvane", serve) + "}}}}");
       },
       Status::NeedsRepair,
       {"Claude Code has no quillvane server for every project | " + setup,
        "A separate quillvane server is registered in /p/one | " + setup,
        "Claude Code runs /gone/quillvane, which doesn't exist | " + setup,
        "The claude command wasn't found | install Claude Code (https://claude.com/product/claude-code), then run "
        "quillvane setup claude-code"},
       false},
      {"A9 A11 A12: a fixed cortex, an old program, an old hook",
       [&](Computer& c) {
         agents(c, cortex(c));
         c.write("bin/q", "#!/bin/sh\necho 'quillvane 0.8.0'\n");
         ::chmod(c.path("bin/q").c_str(), 0755);
         // The arguments are the current ones plus a fixed cortex, so this part of the finding
         // rests on --cortex alone. The hook below carries the same flag and is reported
         // separately.
         user_registration(c, "bin/q", serve + R"(, "--cortex", "/x")");
         c.write("home/.claude/settings.json",
                 R"({"hooks": {"SessionStart": [{"hooks": [{"command": "/x/quillvane hook session-start --cortex /x"}]}]}})");
       },
       Status::NeedsRepair,
       {"Claude Code for every project serves a cortex fixed at setup | " + setup,
        "Claude Code runs quillvane 0.8.0 from ~; this is 0.9.1 | " + setup,
        "Claude Code's hooks pass a cortex fixed at setup | " + setup}},
      {"A10: a program that says nothing recognisable",
       [&](Computer& c) {
         agents(c, cortex(c));
         // The script runs but prints no version. The message then speaks of an old quillvane
         // without a number, unlike the case before, which can name 0.8.0.
         c.write("bin/q", "#!/bin/sh\necho hello\n");
         ::chmod(c.path("bin/q").c_str(), 0755);
         user_registration(c, "bin/q", serve);
       },
       Status::NeedsRepair, {"Claude Code runs an old quillvane from ~ | " + setup}},
      {"connected and current",
       [&](Computer& c) {
         agents(c, cortex(c));
         // A pre-release of the same version counts as current: 0.9.1-rc1 is no problem for 0.9.1.
         c.write("bin/q", "#!/bin/sh\necho 'quillvane 0.9.1-rc1'\n");
         ::chmod(c.path("bin/q").c_str(), 0755);
         user_registration(c, "bin/q", serve);
       },
       Status::Connected, {}},
      {"A13 A15: agents off, Claude Code still registered, claude missing",
       [&](Computer& c) {
         agents(c, cortex(c), false);
         // With agents off, what matters is that the registration is still there. That bin/none
         // doesn't exist is not reported, since the fix is to disconnect and not to repair.
         user_registration(c, "bin/none", serve);
       },
       Status::NeedsRepair,
       {"Agents are off, but Claude Code is still connected | quillvane agents off",
        "The claude command wasn't found | install Claude Code (https://claude.com/product/claude-code), then run "
        "quillvane setup claude-code"},
       false},
      {"agents off, nothing connected", [&](Computer& c) {
         agents(c, cortex(c), false);
         // Claude Code is installed but not registered, so there is nothing to disconnect and the
         // status is plainly Off.
         c.program("claude");
       },
       Status::Off, {}},
      {"no settings, Cursor connected",
       [&](Computer& c) {
         current(c);
         // Without any agents.json, a harness that runs a current program is enough for Connected;
         // Claude Code need not be there.
         c.write("home/.cursor/mcp.json", R"({"mcpServers": {"quillvane": )" + registration(c.path("bin/q"), serve) + "}}");
       },
       Status::Connected, {}},
      {"the other harnesses run a deleted program, name none, or have hooks without the memory tools",
       [&](Computer& c) {
         agents(c, cortex(c));
         c.write("home/.codex/config.toml", "[mcp_servers.quillvane]\ncommand = \"/gone/quillvane\"\n");
         // The entry exists but is a number, not an object, so it names no program. It still
         // counts as an entry, which is why Gemini CLI is told to run setup again.
         c.write("home/.gemini/settings.json", R"({"mcpServers": {"quillvane": 1}})");
         // Hooks without a server entry: the harness would call the hooks while the memory tools
         // are missing.
         c.write("home/.cursor/hooks.json",
                 R"({"hooks": {"sessionStart": [{"command": "/q/quillvane hook session-start --client cursor"}]}})");
       },
       Status::NeedsRepair,
       {"Codex runs /gone/quillvane, which doesn't exist | quillvane setup codex",
        "Gemini CLI runs nothing: its quillvane entry names no program | quillvane setup gemini",
        "Cursor has Quillvane's hooks without its memory tools | quillvane setup cursor"}},
      {"Codex starts quillvane without the folders the environment gives",
       [&](Computer& c) {
         agents(c, cortex(c));
         current(c);
         // Neither env nor env_vars is set here, so Codex would start the program without the two
         // folder variables, and it would fall back to folders under the home. Each of the two
         // gives its own problem.
         c.write("home/.codex/config.toml", "[mcp_servers.quillvane]\ncommand = '" + c.path("bin/q") +
                                                "'\nargs = [\"mcp\", \"serve\", \"--client\", \"codex\"]\n");
         // The same program registered with Gemini CLI draws no such complaint, which shows that
         // the check concerns how Codex hands on the environment.
         c.write("home/.gemini/settings.json", R"({"mcpServers": {"quillvane": )" + registration(c.path("bin/q"), serve) + "}}");
       },
       Status::NeedsRepair,
       {"Codex's quillvane looks for its settings in ~/home/.config/app.quillvane.desktop, not in ~/config | "
        "quillvane setup codex",
        "Codex's quillvane keeps its data in ~/home/.local/share/app.quillvane.desktop, not in ~/data | "
        "quillvane setup codex"}},
      {"Codex given the folders, set or passed on",
       [&](Computer& c) {
         agents(c, cortex(c));
         current(c);
         // Covers both ways to hand a folder on: the data folder by name through env_vars, the
         // configuration folder by value in the env table. The slash added to the value must not
         // make it a different folder. The comments, the list over several lines and its trailing
         // comma are TOML that the reader has to take in its stride.
         c.write("home/.codex/config.toml",
                 "[mcp_servers.quillvane] # ours\ncommand = \"" + c.path("bin/q") +
                     "\"\nargs = [\n  \"mcp\", \"serve\",\n  \"--client\", \"codex\", # trailing comma\n]\n"
                     "env_vars = ['QUILLVANE_DATA_DIR']\n[mcp_servers.quillvane.env]\nQUILLVANE_CONFIG_DIR = \"" +
                     c.path("config") + "/\"\n");
       },
       Status::Connected, {}},
      {"broken .claude.json counts as nothing", [&](Computer& c) {
         agents(c, cortex(c));
         // The broken file is read as if it held no registration, and it is not a problem of its
         // own. The gemini program keeps the report from saying that no harness was found, so the
         // list stays empty.
         c.write("home/.claude.json", "{");
         c.program("gemini");
       },
       Status::NotConnected, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew in each round, after the one before has been destroyed, so its folder and
    // environment belong to this case alone.
    Computer computer;
    c.setup(computer);
    int probes = 0;
    // Runs the real version check and counts the calls, so that the limit below can be tested.
    auto probe = [&](const fs::path& p) {
      ++probes;
      return lib::exe_version(p);
    };
    Report r = collect(computer.paths(), "/opt/q/quillvane", probe, c.claude_found);
    EXPECT_EQ(r.status, c.status);
    std::vector<std::string> got;
    for (const auto& p : r.problems) {
      std::string message = p.message;
      // Paths of the fixture vary; "~" stands for the command and the reader's error.
      for (const auto& reg : r.registrations) {
        // Replaces a command that lies inside the fixture's folder, once for each registration.
        // Fixed paths such as /gone/quillvane stay readable in the expected text, and an empty
        // command is left out because find would match it at position 0.
        if (auto at = message.find(reg.command); at != std::string::npos && !reg.command.empty() &&
                                                  reg.command.starts_with(computer.path("")))
          message.replace(at, reg.command.size(), "~");
      }
      // The prefix is 42 characters long, with the space after the colon. What follows is the JSON
      // reader's own wording, which is not under test here.
      if (message.starts_with("Quillvane's agent settings can't be read: ")) message = message.substr(0, 42) + "~";
      // Comes after the commands have been replaced, since it would otherwise change their
      // beginning and they would no longer be found. It repeats until no path is left, and ends
      // because "~/" doesn't contain the folder.
      for (auto at = message.find(computer.path("")); at != std::string::npos; at = message.find(computer.path("")))
        message.replace(at, computer.path("").size(), "~/");
      got.push_back(message + " | " + p.fix);
    }
    EXPECT_EQ(got, c.problems);
    // Starting a program costs time, so a report may ask for at most one version.
    EXPECT_LE(probes, 1);
  }
}

TEST(DoctorReport, JsonIsOneObjectWithEveryKey) {
  Computer computer;
  // Nothing is registered on this computer, so there is no program to ask and what this probe
  // returns doesn't matter.
  Report r = collect(computer.paths(), "/opt/q/quillvane", [](const fs::path&) { return std::nullopt; }, false);
  // Keys without a value are written as null or as an empty list and not left out, so a reader of
  // the JSON can count on them.
  EXPECT_EQ(json::write_pretty(to_json(r)), R"({
  "exe": "/opt/q/quillvane",
  "version": "0.9.1",
  "status": "not_connected",
  "agents": null,
  "cortex_exists": null,
  "claude_found": false,
  "registrations": [],
  "hooks": [],
  "harnesses": [
    {
      "harness": "claude-code",
      "name": "Claude Code",
      "installed": false,
      "server": false,
      "hooks": false
    },
    {
      "harness": "codex",
      "name": "Codex",
      "installed": false,
      "server": false,
      "hooks": false
    },
    {
      "harness": "cursor",
      "name": "Cursor",
      "installed": false,
      "server": false,
      "hooks": false
    },
    {
      "harness": "gemini",
      "name": "Gemini CLI",
      "installed": false,
      "server": false,
      "hooks": false
    }
  ],
  "live": [],
  "engine": null,
  "problems": [
    {
      "message": "No AI harness was found on this computer",
      "fix": "install one (Claude Code, Codex, Cursor or Gemini CLI), then run quillvane init"
    }
  ]
})");
}

// Every record of the report filled in, with absent optional texts written as null and a
// backslash doubled.
TEST(DoctorReport, JsonOfEveryRecord) {
  // Filled by hand and not by collect(), so each field has a known value and nothing depends on
  // the machine.
  Report r;
  r.exe = "/opt/q/quillvane";
  r.version = "0.9.1";
  r.status = Status::NeedsRepair;
  // The literal stands for single backslashes, as in C:\Users; the JSON below has to double them
  // again.
  r.agents = AgentSettings{1, true, "C:\\Users\\me\\Notes"};
  r.cortex_exists = false;
  r.claude_found = true;
  // The two entries differ in each optional part: the second has a project but no version, the
  // first a version but no project.
  r.registrations = {{Scope::User, std::nullopt, "/opt/q/quillvane", {"mcp", "serve", "--client", "claude-code"}, true,
                      true, "0.9.1"},
                     {Scope::Local, "/src/app", "/old/quillvane", {"serve", "/brain"}, false, false, std::nullopt}};
  r.hooks = {{"SessionStart", "/opt/q/quillvane hook session-start", "/home/me/.claude/settings.json", true}};
  r.harnesses = {{harness::Harness::Codex, "Codex", true, true, false}};
  // client_info, cwd and last_call are left unset and have to come out as null in their places
  // among the other keys.
  presence::Presence p;
  p.pid = 42;
  p.client = "codex";
  p.version = "0.9.1";
  p.exe = "/opt/q/quillvane";
  p.cortex = "/brain";
  p.started = "2026-03-01T12:00:00Z";
  p.seen = "2026-03-01T12:00:05Z";
  p.via = "app";
  r.live = {p};
  r.engine = Engine{"http://127.0.0.1:7823/mcp", 77, std::nullopt};
  r.problems = {{"Claude Code runs an old registration", "run quillvane setup claude-code"}};
  EXPECT_EQ(json::write_pretty(to_json(r)), R"({
  "exe": "/opt/q/quillvane",
  "version": "0.9.1",
  "status": "needs_repair",
  "agents": {
    "version": 1,
    "enabled": true,
    "cortex": "C:\\Users\\me\\Notes"
  },
  "cortex_exists": false,
  "claude_found": true,
  "registrations": [
    {
      "scope": "user",
      "project": null,
      "command": "/opt/q/quillvane",
      "args": [
        "mcp",
        "serve",
        "--client",
        "claude-code"
      ],
      "current": true,
      "exe_exists": true,
      "exe_version": "0.9.1"
    },
    {
      "scope": "local",
      "project": "/src/app",
      "command": "/old/quillvane",
      "args": [
        "serve",
        "/brain"
      ],
      "current": false,
      "exe_exists": false,
      "exe_version": null
    }
  ],
  "hooks": [
    {
      "event": "SessionStart",
      "command": "/opt/q/quillvane hook session-start",
      "file": "/home/me/.claude/settings.json",
      "current": true
    }
  ],
  "harnesses": [
    {
      "harness": "codex",
      "name": "Codex",
      "installed": true,
      "server": true,
      "hooks": false
    }
  ],
  "live": [
    {
      "pid": 42,
      "client": "codex",
      "client_info": null,
      "version": "0.9.1",
      "exe": "/opt/q/quillvane",
      "cortex": "/brain",
      "cwd": null,
      "started": "2026-03-01T12:00:00Z",
      "seen": "2026-03-01T12:00:05Z",
      "last_call": null,
      "via": "app"
    }
  ],
  "engine": {
    "url": "http://127.0.0.1:7823/mcp",
    "pid": 77,
    "version": null
  },
  "problems": [
    {
      "message": "Claude Code runs an old registration",
      "fix": "run quillvane setup claude-code"
    }
  ]
})");
}

TEST(DoctorReport, NamesTheNotesOfTheAgentsCortexItsIndexCouldNotTakeAsTheyAre) {
  Computer computer;
  computer.write("cortex/memory/.keep", "");
  computer.write("config/agents.json", R"({"version": 1, "enabled": true, "cortex": ")" + computer.path("cortex") + "\"}");
  // The folder is made before the index is opened in it.
  fs::create_directories(computer.path("cortex/.quillvane"));
  {
    // The index lives in a block of its own, so it is closed and its rows are written before
    // collect() reads the same file.
    auto index = index::open_writable(computer.path("cortex/.quillvane/index.sqlite"));
    ASSERT_TRUE(index) << index.error().message();
    // b.md is recorded here and again below for its frontmatter, but has to count once. With c.md,
    // known for its frontmatter alone, that makes a, b, c and d: four notes, of which three are
    // named and the last becomes "1 more".
    for (const char* path : {"a.md", "b.md", "d.md"}) ASSERT_TRUE(index::record_unread(index->db(), path, "not valid UTF-8"));
    ASSERT_TRUE(index::set_frontmatter_problem(index->db(), "b.md", "duplicate key at line 2 column 1"));
    ASSERT_TRUE(index::set_frontmatter_problem(index->db(), "c.md", "duplicate key at line 2 column 1"));
  }
  const Report r = collect(computer.paths(), "/opt/q/quillvane", lib::exe_version, true);
  std::vector<std::string> got;
  for (const auto& p : r.problems) got.push_back(p.message + " | " + p.fix);
  // Looks for this one message among the others, since this computer has no harness connected and
  // the report may hold more problems.
  EXPECT_NE(std::find(got.begin(), got.end(),
                      "4 notes in " + computer.path("cortex") + " can't be read as they are: a.md, b.md, c.md and 1 more | "
                      "quillvane status says what is wrong with each; fix them, or remove them"),
            got.end())
      << ::testing::PrintToString(got);
}

TEST(DoctorReport, Text) {
  Report r;
  // An empty path leaves the brackets after the version empty, rather than dropping them.
  r.exe = "";
  r.version = "0.9.1";
  r.status = Status::NeedsRepair;
  r.agents = AgentSettings{1, false, "/home/a/brain"};
  r.cortex_exists = false;
  // No arguments and no version: the text keeps the space that would separate the arguments, which
  // explains the two blanks before "(unknown version)".
  r.registrations.push_back({Scope::Local, "/p/one", "/bin/q", {}, false, true, std::nullopt});
  r.hooks.push_back({"Stop", "/bin/q hook stop", "/home/a/.claude/settings.json", true});
  r.harnesses.push_back({harness::Harness::ClaudeCode, "Claude Code", true, true, true});
  r.harnesses.push_back({harness::Harness::Cursor, "Cursor", false, false, true});
  // An engine that doesn't state its version is described as an older quillvane.
  r.engine = Engine{"http://127.0.0.1:4100", 42, std::nullopt};
  r.problems.push_back({"One", "do one"});
  r.problems.push_back({"Two", "do two"});
  // Stands in for the function that colours a piece of text. It ignores the switch and the style,
  // so the layout can be compared by itself.
  auto plain = [](bool, int, const std::string& t) { return t; };
  // Labels are padded to 14 characters, so the values line up: "Agents" gets eight blanks, "Claude
  // server" one.
  EXPECT_EQ(render(r, false, plain),
            "Agents        needs repair\n"
            "  Claude Code memory tools and hooks\n"
            "  Cursor      hooks without the memory tools\n"
            "Agent cortex  /home/a/brain (missing) (agents off)\n"
            "This binary   0.9.1 ()\n"
            "Claude server /p/one: /bin/q  (unknown version)\n"
            "Claude hook   Stop: /bin/q hook stop\n"
            "Engine        running (an older quillvane, pid 42, http://127.0.0.1:4100)\n"
            "Running       none\n"
            "\nProblem: One\n  Fix: do one\n"
            "\nProblem: Two\n  Fix: do two\n");
  // Writes the style number in front of the text instead of a colour code, which makes the styles
  // visible in a comparison. Empty text gets no mark.
  auto tagged = [](bool on, int style, const std::string& t) {
    return on && !t.empty() ? "<" + std::to_string(style) + ">" + t : t;
  };
  std::string coloured = render(r, true, tagged);
  // The padding is inside the label's mark, so it was added before the styling. Done the other way
  // round, the colour codes would count towards the width and the columns would shift.
  EXPECT_NE(coloured.find("<1>Agents        <4>needs repair\n"), std::string::npos) << coloured;
  // The path and the two remarks after it are styled one by one, and each remark takes its leading
  // space along.
  EXPECT_NE(coloured.find("<0>/home/a/brain<4> (missing)<3> (agents off)\n"), std::string::npos);
}

}  // namespace
}  // namespace qv::doctor
