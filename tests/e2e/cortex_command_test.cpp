// `quillvane cortex` with the real binary: piped, and on a pseudo-terminal with the picker and
// the folder question answered by typed keys.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "e2e/support/computer.h"
#include "testing/screen.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The end of the sentence that `use` and `new` print. It starts with a space because it follows
// the path directly.
const std::string kAgentsUse = " from their next session; sessions already running keep theirs.\n";

// Without a terminal nothing can be asked, so `use` and `new` fail when the path is left out,
// whereas showing and listing still succeed with nothing set up.
TEST(CortexCommand, PipedWithNothingSetUp) {
  Computer c;
  auto shown = c.run({"cortex"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "none yet: run quillvane init, or cortex use <path>\n");
  auto listed = c.run({"cortex", "ls"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, "");
  for (std::string name : {"use", "new"}) {
    auto asked = c.run({"cortex", name});
    EXPECT_EQ(asked.status, 1);
    EXPECT_EQ(asked.out, "");
    EXPECT_EQ(asked.err, "Error: cortex " + name + " needs a path: quillvane cortex " + name + " <PATH>\n");
  }
  // Neither the two reading commands nor the two refused ones may leave a settings file behind.
  EXPECT_FALSE(fs::exists(c.path("config/agents.json")));
}

// One story in order: each step works on the folders and settings the steps before it left, so
// moving a step changes what the later ones should print.
TEST(CortexCommand, UseNewAndList) {
  Computer c;
  auto missing = c.run({"cortex", "use", "notes"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: " + c.path("notes") + " is not a folder; pass --create to make a new cortex there\n");
  EXPECT_FALSE(fs::exists(c.path("config/agents.json")));

  auto made = c.run({"cortex", "new", "notes"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "Agents use " + c.path("notes") + kAgentsUse);
  EXPECT_TRUE(fs::is_directory(c.path("notes/memory")));
  // Compared byte for byte, indentation and missing final newline included, so a change in how the
  // file is written shows up here.
  EXPECT_EQ(c.dir().read("config/agents.json"),
            "{\n  \"version\": 1,\n  \"enabled\": true,\n  \"cortex\": \"" + c.path("notes") + "\"\n}");
  // With `--create`, `use` makes the folder that it refused to make above; the next call needs no
  // flag because `notes` exists by then.
  auto created = c.run({"cortex", "use", "--create", "other"});
  EXPECT_EQ(created.out, "Agents use " + c.path("other") + kAgentsUse);
  auto back = c.run({"cortex", "use", "notes"});
  EXPECT_EQ(back.out, "Agents use " + c.path("notes") + kAgentsUse);
  EXPECT_EQ(c.run({"cortex"}).out, c.path("notes") + "\n");

  // The desktop application's recent cortexes: one is the agents' cortex by another spelling,
  // one is gone.
  fs::create_symlink(c.path("notes"), c.path("link"));
  c.dir().write("config/settings.json", "{\"recent_cortexes\": [\"" + c.path("link") + "\", \"" + c.path("other") +
                                            "\", \"" + c.path("gone") + "\"]}");
  // Three recent entries and the agents' cortex give three lines, not four: `link` resolves to
  // `notes`, which is listed once under the path in agents.json. `gone` was never created, but
  // stays in the list, marked.
  EXPECT_EQ(c.run({"cortex", "list"}).out,
            "* " + c.path("notes") + "\n  " + c.path("other") + "\n  " + c.path("gone") + "  (missing)\n");

  fs::remove_all(c.path("notes"));
  EXPECT_EQ(c.run({"cortex"}).out, c.path("notes") + ": (doesn't exist any more: choose another with cortex use)\n");
  // Written by hand to get `enabled` false. Choosing a cortex with `use` doesn't turn agents back
  // on, so the reminder is expected after both commands.
  c.dir().write("config/agents.json", "{\"version\": 1, \"enabled\": false, \"cortex\": \"" + c.path("other") + "\"}");
  EXPECT_EQ(c.run({"cortex"}).out, c.path("other") + "\nAgents are off: turn them on with quillvane agents on.\n");
  EXPECT_EQ(c.run({"cortex", "use", "other"}).out,
            "Agents use " + c.path("other") + kAgentsUse + "Agents are off: turn them on with quillvane agents on.\n");

  // A file that can't be parsed must be an error, not be taken for nothing set up. Only the start
  // of the message is compared, which leaves the parser's detail free.
  c.dir().write("config/agents.json", "{");
  auto broken = c.run({"cortex"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(broken.err.starts_with("Error: invalid input: " + c.path("config/agents.json") + " isn't valid: "))
      << broken.err;
}

TEST(CortexCommand, CardsOnATerminal) {
  Computer c;
  c.env()["NO_COLOR"] = "1";
  auto empty = c.on_terminal({"cortex", "list"});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->wait(20s), 0);
  // The terminal turns every newline into `\r\n`, and `text()` keeps the carriage returns; the
  // longer comparisons below go through `screen_lines` instead.
  EXPECT_EQ(empty->screen().text(), "No cortex yet: run quillvane init.\r\n\r\n");

  // Three cards in three states: `notes` is the agents' cortex, `old` is a folder that exists, and
  // `gone` is only named in the settings.
  ASSERT_EQ(c.run({"cortex", "new", "notes"}).status, 0);
  fs::create_directories(c.path("old"));
  c.dir().write("config/settings.json", "{\"recent_cortexes\": [\"" + c.path("old") + "\", \"" + c.path("gone") + "\"]}");
  // A session recorded for `notes` adds a line to that card alone. `via` set to "app" is what
  // reads as "through the host", and the fresh stamp gives "just now".
  presence::Presence session;
  session.client = "claude-code";
  session.client_info = "claude-code 2.1.0";
  session.cortex = c.path("notes");
  session.cwd = "/src/app";
  session.started = presence::now_stamp();
  session.via = "app";
  c.live_session(session, "a");
  auto listed = c.on_terminal({"cortex", "list"});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->wait(20s), 0);
  EXPECT_EQ(screen_lines(listed->screen().text()),
            (Lines{"● notes  agents use this", "  " + c.path("notes"), "  not opened in Quillvane yet",
                   "  claude-code 2.1.0 in /src/app, started just now, through the host", "", "○ old",
                   "  " + c.path("old"), "  not opened in Quillvane yet", "", "○ gone", "  " + c.path("gone"),
                   "  missing: the folder doesn't exist any more"}));

  // The session record is kept outside the folder's fate: with `notes` removed, the card says it
  // is missing and still shows the session.
  fs::remove_all(c.path("notes"));
  auto shown = c.on_terminal({"cortex"});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->wait(20s), 0);
  EXPECT_EQ(screen_lines(shown->screen().text()),
            (Lines{"● notes  agents use this", "  " + c.path("notes"), "  missing: the folder doesn't exist any more",
                   "  claude-code 2.1.0 in /src/app, started just now, through the host",
                   "Choose another with quillvane cortex use."}));

  // With NO_COLOR gone the same list is coloured: code 90 greys the circle and the path, 1 makes
  // the name bold, and 0 ends each.
  c.env().erase("NO_COLOR");
  auto coloured = c.on_terminal({"cortex", "list"});
  ASSERT_TRUE(coloured);
  EXPECT_EQ(coloured->wait(20s), 0);
  EXPECT_NE(coloured->screen().text().find("\x1b[90m○\x1b[0m \x1b[1mold\x1b[0m\r\n  \x1b[90m" + c.path("old")),
            std::string::npos);
}

// Gives each test two cortexes to pick from. `new` also switches the agents, so `alpha-longer`,
// made last, is current, and `beta` is on offer only through the recent list. The names differ in
// length so that the padding of the columns shows.
class Picker : public ::testing::Test {
 protected:
  Picker() {
    c_.env()["NO_COLOR"] = "1";
    EXPECT_EQ(c_.run({"cortex", "new", "beta"}).status, 0);
    EXPECT_EQ(c_.run({"cortex", "new", "alpha-longer"}).status, 0);
    c_.dir().write("config/settings.json", "{\"recent_cortexes\": [\"" + c_.path("beta") + "\"]}");
    // Read after both `new` calls, so it holds the state that a cancelled picker must leave
    // untouched.
    settings_ = c_.dir().read("config/agents.json");
  }

  // Starts `cortex use` on a terminal and waits for the picker.
  std::unique_ptr<platform::PtyProcess> picker() {
    auto p = c_.on_terminal({"cortex", "use"});
    // "└" closes the picker's frame, so once it shows, the list above it has been drawn and keys
    // can be typed. A gtest ASSERT can't be used in a function that returns a value, so the
    // callers check the pointer themselves.
    EXPECT_TRUE(p && p->screen().wait_for("└", 20s));
    return p;
  }

  Computer c_;
  std::string settings_;
};

TEST_F(Picker, ChoosesACortexWithTheArrows) {
  auto p = picker();
  ASSERT_TRUE(p);
  // The cursor starts on the cortex in use, not on a fixed row; the tests count their arrow
  // presses from there.
  EXPECT_EQ(screen_lines(p->screen().text()),
            (Lines{"◆  Cortex for agents (↑↓ move, Enter chooses, Esc cancels)",
                   "│ ❯ ● alpha-longer  not opened yet  ← agents use this", "│   ○ beta          not opened yet",
                   "│   ○ New cortex…", "└"}));
  ASSERT_TRUE(p->type("\x1b[B"));
  // Waits for the redraw before Enter, so a failure tells a lost arrow key from a wrong choice.
  ASSERT_TRUE(p->screen().wait_for("❯ ● beta", 5s));
  ASSERT_TRUE(p->type("\r"));
  EXPECT_EQ(p->wait(20s), 0);
  auto lines = screen_lines(p->screen().text());
  // Only the last four lines count, since the text before them still holds the earlier drawings of
  // the picker.
  EXPECT_EQ(Lines(lines.end() - 4, lines.end()),
            (Lines{"◇  Cortex for agents (↑↓ move, Enter chooses, Esc cancels)", "│  beta          not opened yet",
                   "│", "Agents use " + c_.path("beta") + " from their next session; sessions already running keep "
                                                          "theirs."}));
}

TEST_F(Picker, ANewCortexFromThePicker) {
  auto p = picker();
  ASSERT_TRUE(p);
  // Two arrows down go from `alpha-longer` past `beta` to "New cortex…". All the keys are sent in
  // one write, so the picker has to handle several that arrive together.
  ASSERT_TRUE(p->type("\x1b[B\x1b[B\r"));
  ASSERT_TRUE(p->screen().wait_for("Folder for the cortex", 5s));
  ASSERT_TRUE(p->type("fresh\r"));
  EXPECT_EQ(p->wait(20s), 0);
  // A subfolder is checked, not just `fresh`, to show that a whole cortex was laid out there.
  EXPECT_TRUE(fs::is_directory(c_.path("fresh/decisions")));
  EXPECT_NE(p->screen().text().find("Agents use " + c_.path("fresh") + " from"), std::string::npos);
}

// Esc, Ctrl+C and SIGTERM in the picker: the terminal is left as it was and the cursor shows.
TEST_F(Picker, EveryWayOutGivesTheTerminalBack) {
  // Esc is an ordinary answer and ends with 0. The other two follow the shell's convention of 128
  // plus the signal number: 130 for SIGINT (2) and 143 for SIGTERM (15). Ctrl+C is typed as byte
  // 3, whereas SIGTERM is sent to the process.
  struct Case {
    std::string name;
    std::function<void(platform::PtyProcess&)> leave;
    int status;
  };
  const std::vector<Case> cases = {
      {"Esc", [](platform::PtyProcess& p) { ASSERT_TRUE(p.type("\x1b")); }, 0},
      {"Ctrl+C", [](platform::PtyProcess& p) { ASSERT_TRUE(p.type("\x03")); }, 128 + SIGINT},
      {"SIGTERM", [](platform::PtyProcess& p) { p.signal(SIGTERM); }, 128 + SIGTERM},
  };
  // A new terminal's settings are the ones the program's terminal started with.
  auto fresh = platform::PtyPair::open(24, 80);
  ASSERT_TRUE(fresh);
  const std::string usual = stty_settings(fresh->terminal_path);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = picker();
    ASSERT_TRUE(p);
    // Without this check the comparison after the exit would prove little: it would also pass if
    // the settings had never changed.
    EXPECT_NE(stty_settings(p->terminal_path()), usual);  // raw while it asks
    c.leave(*p);
    EXPECT_EQ(p->wait(20s), c.status);
    EXPECT_EQ(stty_settings(p->terminal_path()), usual);
    // `\x1b[?25h` shows the cursor. As the very last output, nothing after it can hide the cursor
    // again.
    EXPECT_TRUE(p->screen().text().ends_with("\x1b[?25h")) << p->screen().text();
    // No way out may choose a cortex. The three cases share one fixture, so a change made by one
    // would fail the later ones too.
    EXPECT_EQ(c_.dir().read("config/agents.json"), settings_);
  }
}

}  // namespace
}  // namespace qv::testing
