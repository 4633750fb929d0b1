/*
 * Drives the prompts and line printers against a KitTerminal, feeding scripted keys and comparing
 * both the resulting screen and the raw escape sequences. Interactive prompts run inside kit.ask,
 * whose result wraps the prompt's own optional: the outer layer is asserted first, and an empty
 * inner one means the user cancelled. Printers are called directly, with kit.sync() before the
 * screen is read. Raw output is needed for what the final screen no longer shows, such as earlier
 * frames, colours and cursor visibility. The later tests check colour selection and the text
 * builders without a terminal.
 */
#include "cli/clack.h"

#include <gtest/gtest.h>

#include <map>

#include "cli/banner.h"
#include "cli/support/kit_terminal.h"

namespace qv::clack {
namespace {

using testing::KitTerminal;
using Lines = std::vector<std::string>;

const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";
const std::string kEsc = "\x1b";

// Shared list for the select and multiselect tests. Answers are positions in it, so reordering the
// entries changes the expected numbers. Cursor has no hint, which covers the label drawn without
// parentheses.
std::vector<Choice> harnesses() {
  return {{"Claude Code", "~/.claude"}, {"Codex", "~/.codex"}, {"Cursor", std::nullopt}, {"Gemini CLI", "~/.gemini"}};
}

// Initial position 9 is clamped to 3, the last choice. Down stays at 3, four ups go 2, 1, 0, 0,
// and the last down gives 1. The "x" is ignored, so Enter answers 1, Codex.
TEST(Clack, SelectMovesWithoutWrappingAndAnswersThePosition) {
  KitTerminal kit;
  auto answer = kit.ask([&] { return select("Pick one", harnesses(), 9, kit.terminal()); },
                        {kDown, kUp, kUp, kUp, kUp, kDown, "x", "\r"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 1u);
  EXPECT_EQ(kit.screen(), (Lines{"◇  Pick one", "│  Codex", "│"}));
  // The first frame: the cursor on the last choice (initial 9 is past the end); hints dim in
  // parentheses, none after a label without one.
  std::string first = kit.output().substr(0, kit.output().find("└") + 3);
  EXPECT_EQ(testing::screen_lines(first), (Lines{"◆  Pick one", "│   ○ Claude Code (~/.claude)", "│   ○ Codex (~/.codex)",
                                                 "│   ○ Cursor", "│ ❯ ● Gemini CLI (~/.gemini)", "└"}));
  // The cursor is hidden while the list is drawn. Showing it again must be the very last thing
  // written, or the user's shell would be left without a cursor.
  EXPECT_NE(kit.output().find("\x1b[?25l"), std::string::npos);
  EXPECT_TRUE(kit.output().ends_with("\x1b[?25h"));
}

TEST(Clack, EscapeCancelsAndShowsTheCursor) {
  KitTerminal kit;
  // Moving first shows that Escape discards the position reached instead of answering with it.
  auto answer = kit.ask([&] { return select("Pick one", harnesses(), 0, kit.terminal()); }, {kDown, kEsc});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(*answer);
  EXPECT_EQ(kit.screen(), (Lines{"■  Pick one", "│  Cancelled"}));
  EXPECT_TRUE(kit.output().ends_with("\x1b[?25h"));
}

// Typed characters filter the list regardless of case, space toggles the choice under the cursor,
// and \x7f deletes the last character of the search. Claude Code starts selected and Codex is
// added through the filter, giving positions 0 and 1. The always-included group appears in the
// summary but has no position in the answer.
TEST(Clack, MultiselectSearchesTogglesAndSummarises) {
  KitTerminal kit;
  AlwaysIncluded group{"Universal skills (~/.agents/skills)", {"Amp", "Cline"}, 8};
  auto answer = kit.ask(
      [&] { return multiselect("Which?", group, harnesses(), {true, false, false, false}, kit.terminal()); },
      {"C", "O", "D", "E", kDown, kDown, " ", "\x7f", "\x7f", "\x7f", "\x7f", "x", "y", " ", "\x7f", "\x7f", "\r"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(kit.screen(), (Lines{"◇  Which?", "│  Universal skills (~/.agents/skills), Claude Code, Codex", "│"}));

  // The frame after "CODE": two matches, the cursor on the first, the summary over all choices.
  const std::string out = kit.output();
  // One corner glyph ends each frame, so the nth corner marks the frame after n keys, with frame 0
  // drawn before any key. This relies on a redraw for every key, even one that changes nothing.
  std::vector<std::size_t> corners;
  for (auto at = out.find("└"); at != std::string::npos; at = out.find("└", at + 1)) corners.push_back(at);
  // The 3 is the length of "└" in UTF-8, so the cut falls just after the glyph. The text from the
  // very start is passed on, because later frames are drawn over earlier ones and make sense only
  // when replayed in order.
  auto frame = [&](std::size_t n) { return testing::screen_lines(out.substr(0, corners.at(n) + 3)); };
  auto rules = [](int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += "─";
    return r;
  };
  // Four letters typed, so this is frame 4. The search hides Cursor and Gemini CLI, while the
  // summary still reports selections from the full list.
  EXPECT_EQ(frame(4), (Lines{"◆  Which?",
                             "│",
                             "│  ── Universal skills (~/.agents/skills) ── always included " + rules(12),
                             "│    • Amp",
                             "│    • Cline",
                             "│    …and 8 more",
                             "│",
                             "│  ── Harnesses " + rules(29),
                             "│  Search: CODE ",
                             "│  ↑↓ move, space select, enter confirm",
                             "│",
                             "│ ❯ ● Claude Code (~/.claude)",
                             "│   ○ Codex (~/.codex)",
                             "│",
                             "│  Selected: Universal skills (~/.agents/skills), Claude Code",
                             "└"}));
  // Down twice stays on the last match; space selects Codex.
  auto after_space = frame(7);
  // Frame 7 follows the four letters, two downs and the space. Index 12 is the second match, and
  // index 14 the summary line.
  EXPECT_EQ(after_space[12], "│ ❯ ● Codex (~/.codex)");
  EXPECT_EQ(after_space[14], "│  Selected: Universal skills (~/.agents/skills), Claude Code, Codex");
  // "xy" matches nothing: the list says so, and space changes nothing.
  auto nothing = frame(14);
  // Seven keys later, four deletes have emptied the search, "xy" has been typed and space pressed.
  // The space is taken as a toggle, not as search text, so the query stays "xy" and both
  // selections survive.
  EXPECT_EQ(nothing[8], "│  Search: xy ");
  EXPECT_EQ(nothing[11], "│  No matches found");
  EXPECT_EQ(nothing[13], "│  Selected: Universal skills (~/.agents/skills), Claude Code, Codex");
}

// The summary names at most three entries and counts the rest. The group takes one of those
// places: G plus three choices makes four names, so Cursor becomes "+1 more". With a group but no
// choice selected, the line reads "none of these" instead of naming G.
TEST(Clack, MultiselectSummaryShortensAfterThreeNames) {
  struct Case {
    bool group;
    std::vector<bool> selected;
    std::string summary;
  };
  const std::vector<Case> cases = {
      {true, {false, false, false, false}, "│  Selected: none of these"},
      {true, {true, true, true, false}, "│  Selected: G, Claude Code, Codex +1 more"},
      {false, {true, true, true, false}, "│  Selected: Claude Code, Codex, Cursor"},
      {false, {true, true, true, true}, "│  Selected: Claude Code, Codex, Cursor +1 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    KitTerminal kit;
    std::optional<AlwaysIncluded> group;
    if (c.group) group = AlwaysIncluded{"G", {"a"}, 0};
    auto answer = kit.ask([&] { return multiselect("Which?", group, harnesses(), c.selected, kit.terminal()); }, {kEsc});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    auto first = testing::screen_lines(kit.output().substr(0, kit.output().find("└") + 3));
    // The corner is the last line of the frame, which puts the summary second from the end
    // whatever the height of the group section above it.
    EXPECT_EQ(first[first.size() - 2], c.summary);
    if (c.group) {
      EXPECT_EQ(first[4], "│");  // no rest line when more is 0
    }
  }
  KitTerminal kit;
  auto none = kit.ask([&] {
    return multiselect("Which?", AlwaysIncluded{"G", {}, 0}, harnesses(), {false, false, false, false}, kit.terminal());
  }, {"\r"});
  // Confirming with nothing selected gives a present but empty list, unlike Escape, which gives no
  // list at all. Callers can tell the two apart.
  ASSERT_TRUE(none && *none);
  EXPECT_TRUE((*none)->empty());
  EXPECT_EQ(kit.screen(), (Lines{"◇  Which?", "│  G", "│"}));
}

// Trimming comes before the empty check, so two spaces also yield the placeholder. Inner spaces
// are kept, as in "a b". A two-byte "é" is accepted as input, while the control byte \x01 is
// dropped.
TEST(Clack, TextTrimsAndFallsBackToThePlaceholder) {
  struct Case {
    std::vector<std::string> keys;
    std::optional<std::string> answer;
  };
  const std::vector<Case> cases = {
      {{"\r"}, "~/Quillvane"},
      {{" ", " ", "\r"}, "~/Quillvane"},
      {{" ", " ", "a", "b", "c", " ", " ", "\r"}, "abc"},
      {{"a", " ", "b", "x", "\x7f", "\r"}, "a b"},
      {{"é", "\x01", "\r"}, "é"},
      {{"a", kEsc}, std::nullopt},
  };
  for (const auto& c : cases) {
    KitTerminal kit;
    auto answer = kit.ask([&] { return text("Where?", "~/Quillvane", kit.terminal()); }, c.keys);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, c.answer);
    if (c.answer) {
      EXPECT_EQ(kit.screen(), (Lines{"◇  Where?", "│  " + *c.answer, "│"}));
    }
    EXPECT_EQ(kit.output().find("\x1b[?25l"), std::string::npos);  // the cursor stays visible
  }
  KitTerminal kit(80, true);
  auto answer = kit.ask([&] { return text("Where?", "~/Q", kit.terminal()); }, {kEsc});
  ASSERT_TRUE(answer);
  // With nothing typed, the placeholder is drawn dim, followed by a reverse-video space that marks
  // the input position.
  EXPECT_NE(kit.output().find("\x1b[2m~/Q\x1b[0m\x1b[7m \x1b[0m"), std::string::npos);
  EXPECT_NE(kit.output().find("\x1b[31m■\x1b[0m  \x1b[1mWhere?\x1b[0m"), std::string::npos);
  EXPECT_NE(kit.output().find("\x1b[2m\x1b[9mCancelled\x1b[0m"), std::string::npos);
}

// Progress is in whole millions of bytes, rounded down: 1'999'999 shows as 1 and 999'999 as 0. The
// second progress call draws over the first, and clear_line then removes it, so the final screen
// has no trace of either. They can be found only in the raw output.
TEST(Clack, LinePrinters) {
  KitTerminal kit(80, false);
  auto& t = kit.terminal();
  intro("quillvane init", t);
  note_line("Cortex ready", "~/Quillvane", t);
  note_line("Nothing more", "", t);
  bar_text("claude mcp add ...", t);
  warn("Careful", t);
  progress("Downloading the dictation model", 1'999'999, 250'000'000, t);
  progress("Downloading the dictation model", 999'999, 250'000'000, t);
  clear_line(t);
  step("Your agents now remember.", "Every new session starts with what you decided.", t);
  kit.sync();
  EXPECT_EQ(kit.screen(), (Lines{"┌  quillvane init", "│", "◇  Cortex ready  ~/Quillvane", "◇  Nothing more",
                                 "│  claude mcp add ...", "▲  Careful", "│", "◆  Your agents now remember.",
                                 "│  Every new session starts with what you decided.", "└"}));
  EXPECT_NE(kit.output().find("◒  Downloading the dictation model 1 of 250 MB"), std::string::npos);
  EXPECT_NE(kit.output().find("◒  Downloading the dictation model 0 of 250 MB"), std::string::npos);

  KitTerminal colour(80, true);
  step("Title", "Body", colour.terminal());
  warn("Careful", colour.terminal());
  // A total of zero must still print, here as "0 of 0 MB".
  progress("Down", 0, 0, colour.terminal());
  colour.sync();
  const std::string out = colour.output();
  EXPECT_NE(out.find("\x1b[32m◆\x1b[0m  \x1b[38;5;191m\x1b[1mTitle\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[2m│\x1b[0m  \x1b[2mBody\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[33m▲\x1b[0m  \x1b[33mCareful\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[35m◒\x1b[0m  Down \x1b[2m0 of 0 MB\x1b[0m"), std::string::npos);
}

TEST(Clack, BannerByTheWidthOfTheTerminal) {
  for (unsigned columns : {79u, 80u}) {
    KitTerminal kit(columns, false);
    banner(kit.terminal());
    kit.sync();
    auto lines = kit.screen();
    SCOPED_TRACE(columns);
    if (columns == 79) {
      EXPECT_EQ(lines, (Lines{"", "QUILLVANE", "Memory for you and your agents."}));
    } else {
      // The screen has eight lines although banner_text gives nine for this width, because the
      // trailing blank line is not reported.
      ASSERT_EQ(lines.size(), 8u);
      EXPECT_TRUE(lines[1].starts_with(" ██████╗ ██╗   ██╗"));
      EXPECT_EQ(lines[7], "Memory for you and your agents.");
    }
  }
}

// CLICOLOR_FORCE=1 wins over both NO_COLOR and a missing terminal, while 0 leaves the decision to
// the terminal. NO_COLOR switches colour off even when set to an empty string. Both rules differ
// from cli::colour_choice, so the two tables can't be merged.
TEST(Clack, KitColourSwitch) {
  struct Case {
    std::map<std::string, std::string> env;
    bool terminal;
    bool on;
  };
  const std::vector<Case> cases = {
      {{}, true, true},
      {{}, false, false},
      {{{"NO_COLOR", "1"}}, true, false},
      {{{"NO_COLOR", ""}}, true, false},
      {{{"CLICOLOR", "0"}}, true, false},
      {{{"TERM", "dumb"}}, true, false},
      {{{"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, false, true},
      {{{"CLICOLOR_FORCE", "0"}}, false, false},
  };
  for (const auto& c : cases) {
    // Unset gives nullopt and set-but-empty gives "", a difference the empty NO_COLOR case depends
    // on.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(term::colour_switch(env, c.terminal), c.on);
  }
}

// An empty detail also drops the two spaces before it, leaving no trailing blanks after "Done". A
// step ends with an extra blank line.
TEST(Clack, NoteLinesAndStepsDrawTheKitsGlyphs) {
  EXPECT_EQ(note_line_text("Installed", "~/bin/quillvane", false), "\u25c7  Installed  ~/bin/quillvane\n");
  EXPECT_EQ(note_line_text("Done", "", false), "\u25c7  Done\n");
  EXPECT_EQ(note_line_text("Installed", "x", true), "\x1b[32m\u25c7\x1b[0m  Installed  \x1b[2mx\x1b[0m\n");
  EXPECT_EQ(step_text("quillvane is installed.", "Next: run it.", false),
            "\u2502\n\u25c6  quillvane is installed.\n\u2502  Next: run it.\n\u2514\n\n");
  EXPECT_EQ(step_text("T", "b", true),
            "\x1b[2m\u2502\x1b[0m\n\x1b[32m\u25c6\x1b[0m  \x1b[38;5;191m\x1b[1mT\x1b[0m\n\x1b[2m\u2502\x1b[0m  \x1b[2mb\x1b[0m\n"
            "\x1b[2m\u2514\x1b[0m\n\n");
}

}  // namespace
}  // namespace qv::clack
