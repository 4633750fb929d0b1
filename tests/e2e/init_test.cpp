// `quillvane init` with the real binary: without questions (piped, or given a folder or
// --no-connect), and the wizard on a pseudo-terminal answered key by key.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "base/hash.h"
#include "core/support/file_server.h"
#include "e2e/support/computer.h"
#include "testing/screen.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The bytes a terminal sends for the Down arrow. They begin with the same byte as the Escape key,
// which cancels the wizard when typed alone.
const std::string kDown = "\x1b[B";

// The exact text expected in agents.json: key order, two-space indent and no newline at the end
// all count, since the tests compare whole strings. The path is inserted without JSON escaping, so
// it must hold no quotes or backslashes.
std::string settings_of(const std::string& cortex) {
  return "{\n  \"version\": 1,\n  \"enabled\": true,\n  \"cortex\": \"" + cortex + "\"\n}";
}

TEST(Init, PipedAsksNothingAndConnectsTheInstalledHarnesses) {
  Computer c;
  fs::create_directories(c.path("home/.cursor"));  // Cursor counts as installed
  c.env()["QUILLVANE_EMBEDDINGS"] = std::nullopt;   // the search model would be offered in a wizard
  auto run = c.run({"init"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string home = c.home();
  // The whole output is compared, so a question or progress line printed in a piped run would fail
  // here.
  EXPECT_EQ(run.out, home + "/Quillvane is the cortex agents use.\n\n"
                     "Connected Cursor to Quillvane\n"
                     "  MCP server   quillvane (" + home + "/.cursor/mcp.json)\n"
                     "  hooks        briefing at session start (" + home + "/.cursor/hooks.json)\n\n"
                     "  skills       quillvane-save, quillvane-search (" + home +
                     "/.agents/skills, for every agent that reads it)\n"
                     "Start a new session in each to use it.\n");
  EXPECT_TRUE(fs::is_directory(c.path("home/Quillvane/memory")));
  EXPECT_EQ(c.dir().read("config/agents.json"), settings_of(home + "/Quillvane"));
  EXPECT_FALSE(fs::exists(c.path("models")));       // no search model download
  EXPECT_FALSE(fs::exists(c.path("data/models")));  // no dictation model download
}

// Both runs share one computer, so the second starts with the settings the first one saved.
TEST(Init, AFolderOrNoConnectAsksNothingOnATerminal) {
  Computer c;
  c.env()["NO_COLOR"] = "1";
  fs::create_directories(c.path("home/.cursor"));
  // The first line is the notice that agents would run a program outside the bin folder.
  auto folder = c.on_terminal({"init", "notes"});
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->wait(20s), 0);
  const Lines given = screen_lines(folder->screen().text());
  // Guards the iterator arithmetic below, which reaches three lines in.
  ASSERT_GE(given.size(), 3u);
  EXPECT_TRUE(given[0].starts_with("quillvane: agents will run "));
  // Just the two lines after the notice are compared; what the run says about connecting Cursor is
  // left open.
  EXPECT_EQ(Lines(given.begin() + 1, given.begin() + 3),
            (Lines{c.path("notes") + " is the cortex agents use.", ""}));
  auto bare = c.on_terminal({"init", "--no-connect"});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->wait(20s), 0);
  const Lines none = screen_lines(bare->screen().text());
  // Here everything after the notice is compared, so a line about Cursor being connected would
  // fail although its folder exists.
  EXPECT_EQ(Lines(none.begin() + 1, none.end()),
            (Lines{c.home() + "/Quillvane is the cortex agents use.",
                   "No agents are connected yet: run quillvane init again, or quillvane setup <harness>."}));
  // With no folder named, the second run falls back to Quillvane in the home folder, replacing the
  // notes folder set by the first.
  EXPECT_EQ(c.dir().read("config/agents.json"), settings_of(c.home() + "/Quillvane"));
}

// Each test gets a fresh fixture, and so its own computer and its own reading position in the
// terminal output.
class Wizard : public ::testing::Test {
 protected:
  Wizard() {
    c_.env()["NO_COLOR"] = "1";
    fs::create_directories(c_.path("home/.cursor"));
    // The wizard is started in this folder, so "This folder" means project, and a typed ../brain
    // lands beside it.
    fs::create_directories(c_.path("project"));
  }

  std::unique_ptr<platform::PtyProcess> start() {
    // A method that returns a value can't use ASSERT_TRUE, so callers must check the pointer
    // before using it.
    auto p = c_.on_terminal({"init"}, 80, c_.path("project"));
    EXPECT_TRUE(p);
    return p;
  }

  // Waits for the question `title` drawn after `from`, then types `keys`.
  void answer(platform::PtyProcess& p, const std::string& title, const std::string& keys) {
    ASSERT_TRUE(p.screen().wait_for(title, 20s, from_)) << title << "\n" << p.screen().text();
    // Moved before the keys are typed: whatever they cause to be drawn then lies after this
    // offset. Moved afterwards, it could skip a next question that was already on screen, and the
    // next wait would time out.
    from_ = p.screen().text().size();
    ASSERT_TRUE(p.type(keys));
  }

  Computer c_;
  // Offset into the terminal output where the search for the next question begins. It belongs to
  // one process and must go back to 0 when a test starts another.
  std::size_t from_ = 0;
};

TEST_F(Wizard, EveryQuestionAnswered) {
  FileServer model_host;
  const std::string speech(150'000, 's');
  model_host.serve("/ggerganov/whisper.cpp/resolve/main/ggml-small.en-q5_1.bin", speech);
  c_.env()["QUILLVANE_MODEL_HOST"] = model_host.base_url();
  // The pin is size, colon, SHA-256; the 150000 must stay equal to the length of speech above.
  c_.env()["QUILLVANE_SPEECH_MODEL_PIN"] = "150000:" + qv::core::sha256_hex(speech);  // the test host's model
  c_.env()["QUILLVANE_EMBEDDINGS"] = std::nullopt;
  auto p = start();
  ASSERT_TRUE(p);
  // The highlight starts on "This folder", so one Down reaches this choice.
  answer(*p, "Another folder…", kDown + "\r");
  answer(*p, "Folder for the cortex", "../brain\r");
  answer(*p, "Which AI harnesses do you want to connect?", "gem");
  // Waiting for the filter text makes sure the list is narrowed before space ticks Gemini CLI.
  // Three backspaces then clear the three letters, and Enter confirms.
  answer(*p, "Search: gem", " \x7f\x7f\x7f\r");
  answer(*p, "Install the skills?", "\r");
  answer(*p, "Install the hooks?", kDown + "\r");
  // Down moves to Skip, which is why the summary below has no line for a search model.
  answer(*p, "Download the search model?", kDown + "\r");
  answer(*p, "Download the dictation model?", "\r");
  ASSERT_EQ(p->wait(30s), 0) << p->screen().text();

  const Lines screen = screen_lines(p->screen().text());
  const std::string home = c_.home();
  auto at = std::find(screen.begin(), screen.end(), "┌  quillvane init");
  ASSERT_NE(at, screen.end());
  // The two connected lines name memory tools and skills but no hooks, matching the Skip above.
  EXPECT_EQ(Lines(at, screen.end()),
            (Lines{"┌  quillvane init",
                   "│",
                   "◇  Where should your cortex be?",
                   "│  Another folder…",
                   "│",
                   "◇  Folder for the cortex",
                   "│  ../brain",
                   "│",
                   "◇  Which AI harnesses do you want to connect?",
                   "│  Universal skills (~/.agents/skills), Cursor, Gemini CLI",
                   "│",
                   "◇  Install the skills? (recommended)",
                   "│  Install: /quillvane-save, and how to search memory",
                   "│",
                   "◇  Install the hooks? (optional, helps a lot)",
                   "│  Skip",
                   "│",
                   "◇  Download the search model? (about 220 MB)",
                   "│  Skip",
                   "│",
                   "◇  Download the dictation model? (about 190 MB)",
                   "│  Download now: for dictation in the app",
                   "│",
                   "quillvane: agents will run " + quillvane_binary() +
                       ", so they lose their memory if it moves or is deleted. quillvane install puts it where it "
                       "stays; then run this again.",
                   "◇  Cortex ready  " + c_.path("brain"),
                   "◇  Cursor connected  memory tools, skills",
                   "◇  Gemini CLI connected  memory tools, skills",
                   "◇  Skills installed  ~/.agents/skills, for every agent that reads it",
                   "◇  Dictation model ready  " + c_.path("data/models"),
                   "│",
                   "◆  Your agents now remember.",
                   "│  Every new session starts with what you decided, what you learned, and why.",
                   "└"}));
  // The banner came first, in full at 80 columns.
  EXPECT_NE(p->screen().text().find("Memory for you and your agents."), std::string::npos);
  // The relative ../brain is saved as an absolute path.
  EXPECT_EQ(c_.dir().read("config/agents.json"), settings_of(c_.path("brain")));
  EXPECT_EQ(c_.dir().read("data/models/ggml-small.en-q5_1.bin"), speech);
  EXPECT_TRUE(fs::exists(c_.path("home/.gemini/settings.json")));
  EXPECT_FALSE(fs::exists(c_.path("home/.cursor/hooks.json")));  // hooks skipped
}

TEST_F(Wizard, ThisFolderAndNoHarness) {
  auto p = start();
  ASSERT_TRUE(p);
  answer(*p, "This folder", "\r");
  answer(*p, "Which AI harnesses", kDown + kDown + " \r");  // Cursor was preselected: space deselects it
  // With no harness chosen, the skills and hooks questions are passed over and this one comes
  // next. Skipping it matters, as this test sets up no model host.
  answer(*p, "Download the dictation model?", kDown + "\r");
  ASSERT_EQ(p->wait(30s), 0) << p->screen().text();
  const Lines screen = screen_lines(p->screen().text());
  EXPECT_EQ(Lines(screen.end() - 5, screen.end()),
            (Lines{"◇  Cortex ready  " + c_.path("project"), "│", "◆  Your cortex is ready.",
                   "│  Connect an agent any time: run quillvane init again, or quillvane setup <harness>.", "└"}));
  // The text keeps the raw output, escape codes included, so this shows the question was never
  // drawn, not merely that it is gone from the final screen.
  EXPECT_EQ(p->screen().text().find("Install the skills?"), std::string::npos);
  EXPECT_EQ(p->screen().text().find("Download the search model?"), std::string::npos);  // embeddings are off
}

TEST_F(Wizard, EscapeOrCtrlCAtTheFirstQuestionChangesNothing) {
  auto fresh = platform::PtyPair::open(24, 80);
  ASSERT_TRUE(fresh);
  // Settings of a terminal no program has touched, as the measure for what the wizard must leave
  // behind.
  const std::string usual = stty_settings(fresh->terminal_path);
  for (const std::string key : {"\x1b", "\x03"}) {
    // The new process has an empty screen; the offset left from the first round would hide its
    // question.
    from_ = 0;
    auto p = start();
    ASSERT_TRUE(p);
    answer(*p, "Where should your cortex be?", key);
    // Ctrl-C ends with the shell's convention for SIGINT, 128 + 2 = 130, while Escape counts as a
    // normal exit.
    EXPECT_EQ(p->wait(20s), key == "\x03" ? 128 + SIGINT : 0);
    EXPECT_EQ(stty_settings(p->terminal_path()), usual);
    // The sequence that shows the cursor must be the last thing written, or the shell would be
    // left without a visible one.
    EXPECT_TRUE(p->screen().text().ends_with("\x1b[?25h")) << p->screen().text();
    if (key == "\x1b") {
      const Lines screen = screen_lines(p->screen().text());
      EXPECT_EQ(Lines(screen.end() - 2, screen.end()), (Lines{"■  Where should your cortex be?", "│  Cancelled"}));
    }
    // Nothing written also means the second key starts from the same state as the first.
    EXPECT_FALSE(fs::exists(c_.path("config/agents.json")));
    EXPECT_FALSE(fs::exists(c_.path("home/Quillvane")));
    EXPECT_FALSE(fs::exists(c_.path("home/.cursor/mcp.json")));
  }
}

}  // namespace
}  // namespace qv::testing
