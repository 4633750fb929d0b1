// `quillvane status` (and `quillvane` alone) with the real binary: text and JSON on an empty
// machine, and with cortexes, live sessions and settings that say agents are off.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/clock.h"
#include "cli/engine.h"
#include "core/index/sync.h"
#include "e2e/support/computer.h"
#include "testing/screen.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// A fresh Computer holds only its home and bin folders, so these runs find no configuration and no
// data at all. The expected output therefore pins the defaults: agents on, no agent cortex, no
// cards, and exit status 0.
TEST(Status, OnAnEmptyMachine) {
  Computer c;
  auto text = c.run({"status"});
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, "Quillvane 0.9.1  agents on · no sessions running\n\nNo cortex yet: run quillvane init.\n");
  // Without arguments the program prints the status text, a blank line and a pointer to the help.
  // Comparing with the first run's output keeps the two in step.
  auto bare = c.run({});
  EXPECT_EQ(bare.out, text.out + "\nquillvane help for the commands\n");
  auto json = c.run({"status", "--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out,
            "{\n"
            "  \"version\": \"0.9.1\",\n"
            "  \"agents_enabled\": true,\n"
            "  \"agent_cortex\": null,\n"
            "  \"cortexes\": [],\n"
            "  \"update_available\": null\n"
            "}\n");
  // The Computer sets the path of the config folder but never creates the folder, so it would
  // exist here only if one of the three runs above had made it.
  EXPECT_FALSE(fs::exists(c.path("config")));  // status writes nothing
}

// The release comes from a file written into the data folder: 0.9.2 there against the program's
// 0.9.1 gives the notice in text and the bare version in JSON.
TEST(Status, EndsWithTheNoticeOfARecordedRelease) {
  Computer c;
  // nullopt removes the variable from the program's environment, so a value inherited from whoever
  // runs the tests cannot silence the notice.
  c.env()["QUILLVANE_NO_UPDATE_CHECK"] = std::nullopt;
  c.dir().write("data/update-check.json", R"({"checked": "2026-01-01T00:00:00+00:00", "latest": "0.9.2"})");
  EXPECT_EQ(c.run({"status"}).out, "Quillvane 0.9.1  agents on · no sessions running\n\n"
                                   "No cortex yet: run quillvane init.\n"
                                   "\n"
                                   "quillvane 0.9.2 is available (this is 0.9.1): run quillvane update\n");
  // Only the tail is compared: update_available is the last key and holds a string here, where it
  // is null without a notice.
  EXPECT_TRUE(c.run({"status", "--json"}).out.ends_with("  \"cortexes\": [],\n  \"update_available\": \"0.9.2\"\n}\n"));
  // Switched off, or nothing newer: no notice and null.
  c.env()["QUILLVANE_NO_UPDATE_CHECK"] = "1";
  // The file still records 0.9.2, so the variable alone accounts for the notice going away.
  EXPECT_EQ(c.run({"status"}).out, "Quillvane 0.9.1  agents on · no sessions running\n\nNo cortex yet: run quillvane init.\n");
  EXPECT_TRUE(c.run({"status", "--json"}).out.ends_with("  \"update_available\": null\n}\n"));
}

// Three cortexes in three states: brain is created and indexed, old is an existing folder without
// an index, and gone is only a path in the settings. One live session works in brain and one in
// old. Each test gets a new instance, so it may delete presence files or rewrite the configuration
// freely.
class StatusWithCortexes : public ::testing::Test {
 protected:
  StatusWithCortexes() {
    // The program runs in the test's folder, so the relative name lands at c_.path("brain"). This
    // is also the cortex that the tests below expect to be marked as the agents' own.
    EXPECT_EQ(c_.run({"cortex", "new", "brain"}).status, 0);
    // Kept in a member because the JSON test expects exactly this stamp back as the cortex's
    // "updated" value.
    updated_ = core::now_rfc3339();
    // Plan and Notes link to each other, which makes the two links counted in the JSON summary.
    // The folders decide the kinds: memory/ gives the memory, facts/ the fact, and the top level
    // the plain note.
    c_.dir().write("brain/memory/Plan.md", "---\nid: m1\ncreated: " + updated_ + "\nupdated: " + updated_ +
                                               "\n---\n\n# Plan\n\nSee [[Notes]].\n");
    c_.dir().write("brain/Notes.md", "---\nid: u1\n---\n\n# Notes\n\nBack to [[Plan]].\n");
    // A verification date this far back makes the fact count as due, hence "1 fact, 1 due".
    c_.dir().write("brain/facts/0001 Old.md", "---\nid: f1\nstatus: valid\nverified: 2020-01-01\n---\n\n# Old\n\nclaim\n");
    // The byte 0x89 cannot begin a UTF-8 sequence, so the file is listed as a problem and left out
    // of the note count, which stays at 1.
    c_.dir().write("brain/Scan.md", "\x89PNG\r\n\x1a\n");  // an image saved under a note's name: not read
    // The index is built here, in the test process, because status reports counts from an index:
    // old, which has none, shows zeros in JSON and "not opened in Quillvane yet" in text.
    auto cortex = daemon::open_cortex(c_.path("brain"), nullptr);
    EXPECT_TRUE(cortex);
    // A constructor cannot use ASSERT_TRUE, which returns from the function, so the failure is
    // recorded above and the dereference is guarded by hand.
    if (cortex) {
      EXPECT_TRUE(sync(**cortex));
    }
    fs::create_directories(c_.path("old"));
    // The order of this list is the order of the cards. brain is left out on purpose of the list,
    // so it can appear only as the agents' cortex or through its session.
    c_.dir().write("config/settings.json", "{\"recent_cortexes\": [\"" + c_.path("old") + "\", \"" + c_.path("gone") + "\"]}");
    // pid and seen are not set here, since live_session fills them in.
    presence::Presence claude;
    claude.client = "claude-code";
    claude.client_info = "claude-code 2.1.0";
    claude.version = "0.9.1";
    claude.exe = "/usr/bin/quillvane";
    claude.cortex = c_.path("brain");
    claude.cwd = "/src/app";
    claude.started = core::now_rfc3339();
    c_.live_session(claude, "a");
    // The copy drops client_info and cwd to cover the shorter session line: "codex, started just
    // now" instead of "claude-code 2.1.0 in /src/app, started just now".
    presence::Presence codex = claude;
    codex.client = "codex";
    codex.client_info.reset();
    codex.cwd.reset();
    codex.cortex = c_.path("old");
    c_.live_session(codex, "b");
  }

  Computer c_;
  std::string updated_;
};

// The agents' cortex comes first with a filled mark, then the cortexes of the settings in their
// order with hollow ones. Each session is printed under the cortex it names, while the heading
// counts both together.
TEST_F(StatusWithCortexes, CardsAndCounts) {
  auto text = c_.run({"status"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "Quillvane 0.9.1  agents on · 2 sessions running\n\n"
                      "● brain  agents use this\n"
                      "  " + c_.path("brain") + "\n"
                      "  1 memory · 0 decisions · 1 fact, 1 due · 1 note · updated just now\n"
                      "  1 note with problems:\n"
                      "    Scan.md (not read: not valid UTF-8)\n"
                      "  claude-code 2.1.0 in /src/app, started just now\n"
                      "\n"
                      "○ old\n"
                      "  " + c_.path("old") + "\n"
                      "  not opened in Quillvane yet\n"
                      "  codex, started just now\n"
                      "\n"
                      "○ gone\n"
                      "  " + c_.path("gone") + "\n"
                      "  missing: the folder doesn't exist any more\n"
                      "\n");

  // On a terminal the same, in colour unless NO_COLOR says otherwise.
  auto on_terminal = c_.on_terminal({"status"});
  // on_terminal gives null when the program could not be started, so this must hold before the
  // pointer is used.
  ASSERT_TRUE(on_terminal);
  EXPECT_EQ(on_terminal->wait(20s), 0);
  // The screen text holds the raw escape sequences: 1 is bold, 90 grey, 32 green and 0 resets.
  // Lines end in \r\n because the terminal puts a carriage return before each newline.
  EXPECT_TRUE(on_terminal->screen().text().starts_with(
      "\x1b[1mQuillvane\x1b[0m \x1b[90m0.9.1\x1b[0m  \x1b[32magents on\x1b[0m · \x1b[32m2 sessions running\x1b[0m\r\n"))
      << on_terminal->screen().text();
  // The change stays in c_, so it applies to every later run in this test.
  c_.env()["NO_COLOR"] = "1";
  auto plain = c_.on_terminal({"status"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->wait(20s), 0);
  EXPECT_EQ(plain->screen().text().find('\x1b'), std::string::npos);

  // One session over all cortexes.
  fs::remove(c_.path("data/run/b.json"));
  // Deleting the presence file is enough to end a session as far as status is concerned. The count
  // drops to 1 and the wording becomes singular.
  EXPECT_TRUE(c_.run({"status"}).out.starts_with("Quillvane 0.9.1  agents on · 1 session running\n"));
}

// The summary of a cortex without an index: every count zero.
const std::string kNeverOpened =
    "      \"summary\": {\n"
    "        \"indexed\": false,\n"
    "        \"notes\": 0,\n"
    "        \"memories\": 0,\n"
    "        \"decisions\": 0,\n"
    "        \"facts\": 0,\n"
    "        \"links\": 0,\n"
    "        \"facts_due\": 0,\n"
    "        \"updated\": null\n"
    "      },\n";

TEST_F(StatusWithCortexes, Json) {
  // With the codex session gone, the only "started" and "seen" values in the output belong to
  // claude-code, so the searches below cannot pick up another session's.
  fs::remove(c_.path("data/run/b.json"));
  auto json = c_.run({"status", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // live_session records the test process's own pid.
  const std::string pid = std::to_string(::getpid());
  // The stamps are taken from the output because their exact second is not known here. The key
  // with its opening quote is 12 characters long, and the expected text closes the quote after 20
  // more, so a stamp of any other length fails the comparison.
  const std::string started = json.out.substr(json.out.find("\"started\": \"") + 12, 20);
  const std::string seen = json.out.substr(json.out.find("\"seen\": \"") + 9, 20);
  // The whole document is compared, so key order, indentation and explicit nulls are all part of
  // what is pinned.
  EXPECT_EQ(json.out,
            "{\n"
            "  \"version\": \"0.9.1\",\n"
            "  \"agents_enabled\": true,\n"
            "  \"agent_cortex\": \"" + c_.path("brain") + "\",\n"
            "  \"cortexes\": [\n"
            "    {\n"
            "      \"path\": \"" + c_.path("brain") + "\",\n"
            "      \"name\": \"brain\",\n"
            "      \"exists\": true,\n"
            "      \"agents\": true,\n"
            "      \"summary\": {\n"
            "        \"indexed\": true,\n"
            "        \"notes\": 1,\n"
            "        \"memories\": 1,\n"
            "        \"decisions\": 0,\n"
            "        \"facts\": 1,\n"
            "        \"links\": 2,\n"
            "        \"facts_due\": 1,\n"
            "        \"updated\": \"" + updated_ + "\"\n"
            "      },\n"
            "      \"problem\": null,\n"
            "      \"sessions\": [\n"
            "        {\n"
            "          \"pid\": " + pid + ",\n"
            "          \"client\": \"claude-code\",\n"
            "          \"client_info\": \"claude-code 2.1.0\",\n"
            "          \"version\": \"0.9.1\",\n"
            "          \"exe\": \"/usr/bin/quillvane\",\n"
            "          \"cortex\": \"" + c_.path("brain") + "\",\n"
            "          \"cwd\": \"/src/app\",\n"
            "          \"started\": \"" + started + "\",\n"
            "          \"seen\": \"" + seen + "\",\n"
            "          \"last_call\": null,\n"
            "          \"via\": null\n"
            "        }\n"
            "      ],\n"
            "      \"note_problems\": [\n"
            "        {\n"
            "          \"path\": \"Scan.md\",\n"
            "          \"problem\": \"not read: not valid UTF-8\"\n"
            "        }\n"
            "      ]\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"" + c_.path("old") + "\",\n"
            "      \"name\": \"old\",\n"
            "      \"exists\": true,\n"
            "      \"agents\": false,\n"
            + kNeverOpened +
            "      \"problem\": null,\n"
            "      \"sessions\": [],\n"
            "      \"note_problems\": []\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"" + c_.path("gone") + "\",\n"
            "      \"name\": \"gone\",\n"
            "      \"exists\": false,\n"
            "      \"agents\": false,\n"
            + kNeverOpened +
            "      \"problem\": null,\n"
            "      \"sessions\": [],\n"
            "      \"note_problems\": []\n"
            "    }\n"
            "  ],\n"
            "  \"update_available\": null\n"
            "}\n");
}

TEST_F(StatusWithCortexes, AgentsOffOrNoCortexChosen) {
  // With cortex null no card is marked as the agents' own, and the output ends with the hint to
  // choose one.
  c_.dir().write("config/agents.json", "{\"version\": 1, \"enabled\": false, \"cortex\": null}");
  auto off = c_.run({"status"});
  // The desktop application's cortexes first, then the one only a session names.
  EXPECT_TRUE(off.out.starts_with("Quillvane 0.9.1  agents off · 2 sessions running\n\n○ old\n")) << off.out;
  // brain now has a hollow mark and comes last. One of the two blank lines before the hint ends
  // its card, the other sets the hint apart.
  EXPECT_TRUE(off.out.ends_with("\n○ brain\n  " + c_.path("brain") +
                                "\n  1 memory · 0 decisions · 1 fact, 1 due · 1 note · updated just now\n"
                                "  1 note with problems:\n    Scan.md (not read: not valid UTF-8)\n"
                                "  claude-code 2.1.0 in /src/app, started just now\n\n\n"
                                "No cortex chosen for agents: run quillvane cortex use.\n"))
      << off.out;
  // A file that cannot be parsed turns agents off, unlike a missing one, which the empty machine
  // reports as on. The command itself still succeeds.
  c_.dir().write("config/agents.json", "not json");
  auto unreadable = c_.run({"status", "--json"});
  EXPECT_EQ(unreadable.status, 0);
  EXPECT_TRUE(unreadable.out.starts_with("{\n  \"version\": \"0.9.1\",\n  \"agents_enabled\": false,\n"
                                         "  \"agent_cortex\": null,\n"));
}

}  // namespace
}  // namespace qv::testing
