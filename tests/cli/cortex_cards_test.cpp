/*
 * Checks how a cortex entry is rendered as a multi-line block, as a short hint and as a picker
 * row. Entries are built in memory from one helper and then altered per state. Ages are worked out
 * against a fixed time passed in by the test, so the results don't depend on the clock.
 */
#include "cli/cortex_cards.h"

#include <gtest/gtest.h>

namespace qv::cli {
namespace {

const core::TimePoint kNow = core::TimePoint(std::chrono::seconds(1'767'225'600));  // 2026-01-01T00:00:00Z

// The baseline is an existing, indexed cortex with zero counts and no sessions. Tests change just
// the fields that matter to their case.
CortexEntry indexed(std::string name) {
  CortexEntry e;
  e.name = name;
  e.path = "/home/ann/" + name;
  e.exists = true;
  e.summary.indexed = true;
  return e;
}

TEST(CortexCards, BlockAndHintOfEachState) {
  struct Case {
    std::string name;
    CortexEntry entry;
    std::string block;
    std::string hint;
  };
  // Last updated at 21:00 with now at midnight gives "updated 3h ago". Due facts follow a comma in
  // the block but stand in parentheses in the hint, which also leaves out notes and age.
  CortexEntry counted = indexed("work");
  counted.agents = true;
  counted.summary.decisions = 1;
  counted.summary.facts = 2;
  counted.summary.facts_due = 1;
  counted.summary.updated = "2025-12-31T21:00:00Z";
  CortexEntry single = indexed("one");
  single.summary.memories = 1;
  single.summary.facts = 1;
  single.summary.notes = 1;
  // A stamp that can't be parsed drops the "updated" part rather than printing the raw text.
  single.summary.updated = "not a stamp";
  // A problem takes the place of the counts, since an index that can't be read has none to show.
  // The block gives the full reason and the hint just "unreadable".
  CortexEntry broken = indexed("broken");
  broken.problem = "this cortex's index was written by a newer Quillvane";
  CortexEntry missing = indexed("gone");
  missing.exists = false;
  missing.summary = {};
  CortexEntry fresh = indexed("fresh");
  fresh.summary.indexed = false;
  // The heading counts distinct notes, not problems: b.md has two, so three lines are listed under
  // "2 notes with problems".
  CortexEntry troubled = indexed("troubled");
  troubled.summary.notes = 2;
  troubled.note_problems = {{"a.md", "not read: not valid UTF-8"},
                            {"b.md", "not read: not valid UTF-8"},
                            {"b.md", "front matter not read: duplicate key at line 2 column 1"}};
  // Seven notes with one problem apiece show five lines, then "and 2 more" with the command that
  // lists them all.
  CortexEntry many = indexed("many");
  for (const char* path : {"1.md", "2.md", "3.md", "4.md", "5.md", "6.md", "7.md"}) {
    many.note_problems.push_back({path, "not read: not valid UTF-8"});
  }
  const std::vector<Case> cases = {
      {"counts", counted,
       "● work  agents use this\n  /home/ann/work\n  0 memories · 1 decision · 2 facts, 1 due · 0 notes · updated 3h ago\n",
       "0 memories · 1 decision · 2 facts (1 due)"},
      {"singular, unreadable stamp", single, "○ one\n  /home/ann/one\n  1 memory · 0 decisions · 1 fact · 1 note\n",
       "1 memory · 0 decisions · 1 fact"},
      {"problem", broken, "○ broken\n  /home/ann/broken\n  this cortex's index was written by a newer Quillvane\n",
       "unreadable"},
      {"missing", missing, "○ gone\n  /home/ann/gone\n  missing: the folder doesn't exist any more\n", "missing"},
      {"never opened", fresh, "○ fresh\n  /home/ann/fresh\n  not opened in Quillvane yet\n", "not opened yet"},
      {"notes with problems", troubled,
       "○ troubled\n  /home/ann/troubled\n  0 memories · 0 decisions · 0 facts · 2 notes\n  2 notes with problems:\n"
       "    a.md (not read: not valid UTF-8)\n    b.md (not read: not valid UTF-8)\n"
       "    b.md (front matter not read: duplicate key at line 2 column 1)\n",
       "0 memories · 0 decisions · 0 facts"},
      {"many notes with problems", many,
       "○ many\n  /home/ann/many\n  0 memories · 0 decisions · 0 facts · 0 notes\n  7 notes with problems:\n"
       "    1.md (not read: not valid UTF-8)\n    2.md (not read: not valid UTF-8)\n    3.md (not read: not valid UTF-8)\n"
       "    4.md (not read: not valid UTF-8)\n    5.md (not read: not valid UTF-8)\n"
       "    and 2 more: quillvane status --json lists them\n",
       "0 memories · 0 decisions · 0 facts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cortex_block(c.entry, false, kNow), c.block);
    EXPECT_EQ(cortex_hint(c.entry, false), c.hint);
    // The coloured form must contain escape codes in every state, including those without counts.
    EXPECT_NE(cortex_block(c.entry, true, kNow).find("\x1b["), std::string::npos);
  }
}

// The first session prefers client_info to the bare client name. It started two hours before now,
// and a last call 30 seconds ago reads "just now". The second has no client_info, so its client
// name is used, and its unreadable start time and "other" route are left out instead of shown as
// they are.
TEST(CortexCards, SessionLines) {
  CortexEntry e = indexed("work");
  presence::Presence full;
  full.client = "claude-code";
  full.client_info = "claude-code 2.1.0";
  full.cwd = "/src/app";
  full.started = "2025-12-31T22:00:00Z";
  full.last_call = "2025-12-31T23:59:30Z";
  full.via = "app";
  presence::Presence bare;
  bare.client = "codex";
  bare.started = "yesterday";
  bare.via = "other";
  e.sessions = {full, bare};
  EXPECT_EQ(cortex_block(e, false, kNow),
            "○ work\n  /home/ann/work\n  0 memories · 0 decisions · 0 facts · 0 notes\n"
            "  claude-code 2.1.0 in /src/app, started 2h ago, last call just now, through the host\n  codex\n");
}

// The block dims its separators while the hint leaves them plain, so the two can't share one
// coloured string. Due facts are yellow in both.
TEST(CortexCards, Colours) {
  CortexEntry e = indexed("work");
  e.agents = true;
  e.summary.facts_due = 2;
  presence::Presence s;
  s.client = "codex";
  s.started = "2025-12-31T23:00:00Z";
  e.sessions = {s};
  EXPECT_EQ(cortex_block(e, true, kNow),
            "\x1b[32m●\x1b[0m \x1b[1mwork\x1b[0m\x1b[32m  agents use this\x1b[0m\n"
            "  \x1b[90m/home/ann/work\x1b[0m\n"
            "  0 memories\x1b[90m · \x1b[0m0 decisions\x1b[90m · \x1b[0m0 facts\x1b[33m, 2 due\x1b[0m\x1b[90m · \x1b[0m"
            "0 notes\n"
            "  \x1b[32mcodex\x1b[0m\x1b[90m, started 1h ago\x1b[0m\n");
  EXPECT_EQ(cortex_hint(e, true), "0 memories · 0 decisions · 0 facts\x1b[33m (2 due)\x1b[0m");
  // A missing folder overrides everything else in the hint: the copy still has counts, due facts
  // and a session, yet just "missing" is shown.
  CortexEntry gone = e;
  gone.exists = false;
  EXPECT_EQ(cortex_hint(gone, true), "\x1b[1m\x1b[31mmissing\x1b[0m");
}

// Names are padded by characters, not bytes. "élan-vital" is 10 characters but 11 bytes, so at
// width 10 it gets no padding and "work" gets six spaces, with two more before the counts in both
// rows.
TEST(CortexCards, PickerRowsLineUp) {
  CortexEntry mine = indexed("work");
  mine.agents = true;
  mine.summary.facts = 1;
  // Default sessions are enough, as the row shows just how many there are.
  mine.sessions.resize(1);
  CortexEntry other = indexed("élan-vital");
  other.sessions.resize(2);
  EXPECT_EQ(term::cortex_picker_rows({mine, other}, 10, false),
            (std::vector<std::string>{"work        0 memories · 0 decisions · 1 fact · 1 session  ← agents use this",
                                      "élan-vital  0 memories · 0 decisions · 0 facts · 2 sessions"}));
  // Width 2 is shorter than "work": the name is not cut and the two-space gap remains.
  EXPECT_EQ(term::cortex_picker_rows({mine}, 2, true),
            (std::vector<std::string>{"\x1b[1mwork\x1b[0m  0 memories · 0 decisions · 1 fact\x1b[32m · 1 session\x1b[0m"
                                      "\x1b[32m  ← agents use this\x1b[0m"}));
}

}  // namespace
}  // namespace qv::cli
