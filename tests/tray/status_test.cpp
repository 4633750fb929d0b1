/*
 * Tests how the tray works out what it shows and whether it should give way to another tray.
 * agents_snapshot gathers the state from the configuration and data folders and probes the host's
 * port; status_lines turns such a snapshot into text, which tooltip and to_json then present. The
 * first two tests use handmade values, the third real files and loopback sockets. Theme comparison
 * and the hand-over to another version's tray are tested separately on temporary files.
 */
#include "tray/status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "agents/host/endpoint.h"
#include "agents/state/launch.h"
#include "testing/loopback.h"
#include "mcp/json_writer.h"
#include "testing/temp_dir.h"

namespace qv::tray {
namespace {

namespace fs = std::filesystem;

// Fills in just the pid and client; the other fields keep their defaults.
presence::Presence session(std::uint32_t pid, std::string client) {
  presence::Presence p;
  p.pid = pid;
  p.client = std::move(client);
  return p;
}

TEST(TrayStatusLines, ComposeAgentsHostAndSessions) {
  testing::TempDir dir;
  fs::create_directories(dir / "Work");
  const fs::path work = dir / "Work";
  struct Case {
    AgentsState agents;
    bool down;
    std::vector<presence::Presence> sessions;
    std::string agents_line, serving, sessions_line, kind;
    std::uint64_t count;
  };
  // Sessions are grouped by client, and "×n" appears from two on. Groups keep the order in which
  // their clients first come: Claude Code stands before Ask, so it isn't alphabetical, and one
  // Claude Code stands before two codex, so it isn't by number. The count is of sessions, not
  // groups: 3 + 1 gives 4.
  const Case cases[] = {
      {{AgentsState::Kind::off, "/x"}, true, {}, "Agents are off", "Not running", "None", "none", 0},
      {{}, false, {}, "No cortex chosen for agents", "Running", "None", "running", 0},
      // the same folder written with a trailing separator and a "." still counts as this cortex
      {{AgentsState::Kind::cortex, work.string() + "/./"}, false, {}, "Agents use this cortex", "Running", "None",
       "running", 0},
      {{AgentsState::Kind::cortex, "/nowhere/Other"}, false,
       {session(2, "claude-code"), session(5, "claude-code"), session(7, "claude-code"), session(9, "ask")},
       "Agents use another cortex: Other", "Running", "Claude Code \u00d73, Ask", "running", 4},
      {{}, false, {session(40, "claude-code"), session(512, "codex"), session(900, "codex")},
       "No cortex chosen for agents", "Running", "Claude Code, codex \u00d72", "running", 3},
  };
  for (const auto& c : cases) {
    AgentsSnapshot snapshot;
    snapshot.agents = c.agents;
    snapshot.down = c.down;
    // Keeps the handmade snapshot consistent: an address goes with a host that is up.
    if (!c.down) snapshot.address = "localhost:4100";
    snapshot.sessions = c.sessions;
    const TrayStatus s = status_lines(snapshot, work);
    EXPECT_EQ(s.name, "Work");
    EXPECT_EQ(s.agents, c.agents_line);
    EXPECT_EQ(s.serving, c.serving);
    EXPECT_EQ(s.sessions, c.sessions_line);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.count, c.count);
    EXPECT_EQ(s.address.has_value(), !c.down);
  }
}

TEST(TrayStatusLines, TooltipJsonAndNames) {
  TrayStatus s;
  s.name = "Work";
  s.path = "/home/u/Work";
  s.agents = "Agents are off";
  s.serving = "Running";
  s.sessions = "None";
  s.kind = "running";
  s.address = "localhost:4100";
  EXPECT_EQ(tooltip(s), "Quillvane \u00b7 Work\nMCP server: localhost:4100 (Running)\nConnected: None");
  EXPECT_EQ(json::write_compact(to_json(s)),
            R"({"name":"Work","path":"/home/u/Work","agents":"Agents are off","serving":"Running","sessions":"None","kind":"running","address":"localhost:4100","count":0})");
  // Without an address the serving line is the bare state, with no parentheses, and the JSON value
  // is null.
  s.address.reset();
  s.serving = "Not running";
  EXPECT_EQ(serving_line(s), "Not running");
  EXPECT_TRUE(to_json(s)["address"].is_null());

  EXPECT_EQ(cortex_name("/home/u/Work"), "Work");
  EXPECT_EQ(cortex_name(""), "");
  // Where the last part of the path is no usable name, as with "/" or "..", the whole path stands
  // in for it.
  EXPECT_EQ(cortex_name("/"), "/");
  EXPECT_EQ(cortex_name("/a/.."), "/a/..");
  EXPECT_EQ(client_label("claude-code"), "Claude Code");
  EXPECT_EQ(client_label("ask"), "Ask");
  EXPECT_EQ(client_label("codex"), "codex");
  EXPECT_EQ(client_counts({session(40, "claude-code"), session(512, "codex"), session(900, "codex")}),
            (std::vector<ClientCount>{{"claude-code", 1}, {"codex", 2}}));
}

TEST(TraySnapshot, ReadsAgentsHostAndLiveSessions) {
  testing::TempDir config, data;
  struct Case {
    const char* agents_json;  // nullptr: no file
    AgentsState expected;
  };
  // Agents switched off drop the cortex from the state even though the file names one. A blank
  // path, an unreadable file and no file all give the default state, in which no cortex is chosen.
  const Case cases[] = {
      {nullptr, {}},
      {R"({"version":1,"enabled":false,"cortex":"/c"})", {AgentsState::Kind::off, {}}},
      {R"({"version":1,"enabled":true,"cortex":"   "})", {}},
      {R"({"version":1,"enabled":true,"cortex":"/c"})", {AgentsState::Kind::cortex, "/c"}},
      {"not json", {}},
  };
  for (const auto& c : cases) {
    // Clears the previous case's file, so that a case without one really finds none; removing a
    // missing file is no error.
    fs::remove(config / "agents.json");
    if (c.agents_json) config.write("agents.json", c.agents_json);
    EXPECT_EQ(agents_snapshot(std::nullopt, config.path()).agents, c.expected) << (c.agents_json ? c.agents_json : "none");
  }
  EXPECT_EQ(agents_snapshot(std::nullopt, std::nullopt).agents, AgentsState{});

  // A port nothing answers on: down, but the live sessions are listed and a stale file removed.
  auto silent = testing::loopback_socket(0);
  ASSERT_GE(silent.fd, 0);
  // The pid is this test's own, a process that is certainly running, so the silent port is what
  // makes the host count as down.
  ASSERT_TRUE(host::write_endpoint({"http://127.0.0.1:" + std::to_string(silent.port) + "/mcp", std::string(52, 't'),
                                    static_cast<std::uint32_t>(::getpid()), std::nullopt, std::string("0.9.1")},
                                   data.path()));
  auto live = presence::Presence::create("codex", "/c", "0.9.1");
  ASSERT_TRUE(presence::write(data / "run" / "live.json", live));
  // A copy that differs in its last-seen time alone, so age decides which of the two is dropped.
  auto stale = live;
  stale.seen = "2000-01-01T00:00:00Z";
  ASSERT_TRUE(presence::write(data / "run" / "stale.json", stale));
  auto snapshot = agents_snapshot(data.path(), config.path());
  EXPECT_TRUE(snapshot.down);
  EXPECT_FALSE(snapshot.address);
  ASSERT_EQ(snapshot.sessions.size(), 1u);
  EXPECT_EQ(snapshot.sessions[0].client, "codex");
  // Taking a snapshot has a side effect: it deletes stale session files from the run folder.
  EXPECT_FALSE(fs::exists(data / "run" / "stale.json"));

  // A listening port: up, with its address; the host named by name instead is not probed.
  auto listening = testing::loopback_socket(4);
  ASSERT_GE(listening.fd, 0);
  ASSERT_TRUE(host::write_endpoint({"http://127.0.0.1:" + std::to_string(listening.port) + "/mcp", std::string(52, 't'),
                                    static_cast<std::uint32_t>(::getpid()), std::nullopt, std::string("0.9.1")},
                                   data.path()));
  snapshot = agents_snapshot(data.path(), config.path());
  EXPECT_FALSE(snapshot.down);
  // The address is shown with "localhost" although the endpoint was written with 127.0.0.1.
  EXPECT_EQ(snapshot.address, "localhost:" + std::to_string(listening.port));
  ASSERT_TRUE(host::write_endpoint({"http://localhost:" + std::to_string(listening.port) + "/mcp", std::string(52, 't'),
                                    static_cast<std::uint32_t>(::getpid()), std::nullopt, std::string("0.9.1")},
                                   data.path()));
  // The port is the same and still listening; the host's spelling in the URL is the one thing that
  // changed.
  EXPECT_TRUE(agents_snapshot(data.path(), config.path()).down);
  ::close(silent.fd);
  ::close(listening.fd);
}

TEST(TrayTheme, ComparesAsThePagesSeeIt) {
  testing::TempDir config;
  EXPECT_FALSE(read_theme(config.path()));
  config.write("theme.json", R"({"base":"dark","roundness":1,"vars":{"a":"1","b":"2"}})");
  auto first = read_theme(config.path());
  ASSERT_TRUE(first);
  // Key order and white space differ from the first file, the content doesn't, so the themes are
  // the same.
  config.write("theme.json", "{\n  \"vars\": {\"b\": \"2\", \"a\": \"1\"},\n  \"roundness\": 1,\n  \"base\": \"dark\"\n}");
  EXPECT_TRUE(same_theme(first, read_theme(config.path())));
  // A numeric comparison would call 1 and 1.0 equal; here they count as different themes.
  config.write("theme.json", R"({"base":"dark","roundness":1.0,"vars":{"a":"1","b":"2"}})");
  EXPECT_FALSE(same_theme(first, read_theme(config.path())));
  // A broken file reads as no theme, just like a missing one, and two absent themes are equal.
  config.write("theme.json", "{ broken");
  EXPECT_FALSE(read_theme(config.path()));
  EXPECT_TRUE(same_theme(std::nullopt, std::nullopt));
  EXPECT_FALSE(same_theme(first, std::nullopt));
}

TEST(TrayHandOver, OnlyToAnotherVersionsExistingTrayThatIsNotThisProgram) {
  testing::TempDir dir;
  dir.write("bin/quillvane-tray", "#!/bin/sh\n");
  dir.write("running/quillvane-tray", "#!/bin/sh\n");
  // A hard link is the same file under a second path, so comparing paths would not recognise the
  // running program; the identity of the file has to be compared.
  fs::create_hard_link(dir / "running" / "quillvane-tray", dir / "bin" / "same-tray");
  const fs::path self = dir / "running" / "quillvane-tray";
  struct Case {
    std::string version;
    fs::path tray;
    bool hands_over;
  };
  const Case cases[] = {
      {"0.9.1", dir / "bin" / "quillvane-tray", false},   // this version
      {"0.9.2", dir / "bin" / "quillvane-tray", true},
      {"0.9.2", dir / "bin" / "missing", false},
      {"0.9.2", dir / "bin", false},                      // a folder
      {"0.9.2", dir / "bin" / "same-tray", false},        // this very program under another name
  };
  for (const auto& c : cases) {
    // Each case replaces the launch record before the decision is taken; the running version stays
    // 0.9.1 throughout.
    ASSERT_TRUE(lib::write_launch(dir.path(), {c.version, "/app", c.tray}));
    auto target = replacement_tray(dir.path(), "0.9.1", self);
    EXPECT_EQ(target.has_value(), c.hands_over) << c.version << " " << c.tray;
    // Tests target as well, so that a failed expectation above doesn't lead to reading an empty
    // optional.
    if (c.hands_over && target) {
      EXPECT_EQ(*target, c.tray);
    }
  }
  // A record is refused whole when a field has the wrong type, here a number as version, or is
  // missing, as tray is below.
  dir.write("tray.json", R"({"version":2,"app":"/a","tray":"/t"})");
  EXPECT_FALSE(lib::read_launch(dir.path()));
  dir.write("tray.json", R"({"version":"0.9.2","app":"/a"})");
  EXPECT_FALSE(lib::read_launch(dir.path()));
  // With no folder to read a record from, the running tray simply stays.
  EXPECT_FALSE(replacement_tray(dir / "nowhere", "0.9.1", self));
}

}  // namespace
}  // namespace qv::tray
