// The summary the desktop application shows after setting Claude Code up.
#include "agents/harness/repair.h"

#include <gtest/gtest.h>

namespace qv::harness {
namespace {

// A set-up in which everything worked. The tests copy it and change single fields, so a difference
// in the text can be traced to those fields; `manual` and `in_build_output` keep their defaults.
ClaudeSetup connected() {
  ClaudeSetup s;
  s.cortex = "/home/you/Notes";
  s.program = "/home/you/.local/share/app.quillvane.desktop/bin/quillvane";
  s.settings_file = "/home/you/.claude/settings.json";
  s.registered = true;
  s.skills = true;
  s.hooks = true;
  return s;
}

TEST(SetupSummary, SaysWhatSetUpDidRowByRow) {
  ClaudeSetup unregistered = connected();
  unregistered.registered = false;
  unregistered.program = "/home/you/My Apps/quillvane";
  // Already quoted for the shell because of the space in "My Apps", whereas `program` holds the
  // bare path. The summary must print this text unchanged.
  unregistered.manual = "claude mcp add quillvane --scope user -- '/home/you/My Apps/quillvane' mcp serve --client claude-code";
  ClaudeSetup bare = connected();
  bare.hooks = false;
  bare.skills = false;
  // The note about the build folder follows from this flag alone: the program path in this case is
  // still the ordinary one, without a "target" folder in it.
  bare.in_build_output = true;
  struct Case {
    const char* name;
    // nullopt stands for agents being switched off, which gives a single sentence in place of the
    // rows.
    std::optional<ClaudeSetup> outcome;
    std::string text;
  };
  // The texts are compared whole, so row order, spacing and the lack of a final line end all
  // count. Labels start after two spaces and values at column 15, counted from zero; the command
  // to copy is indented by 15 spaces to line up with them. Without hooks the settings path
  // disappears from its row, but the permission row remains.
  const std::vector<Case> cases = {
      {"off", std::nullopt, "Agents are off: Claude Code is disconnected from Quillvane."},
      {"registered", connected(),
       "Connected Claude Code, in every project, to Quillvane\n"
       "  agent cortex /home/you/Notes\n"
       "  MCP server   quillvane -> /home/you/.local/share/app.quillvane.desktop/bin/quillvane mcp serve --client "
       "claude-code\n"
       "  hooks        briefing at session start, save reminder after edits (/home/you/.claude/settings.json)\n"
       "  skills       /quillvane-save, quillvane-search\n"
       "  permission   mcp__quillvane tools run without asking\n"
       "Start a new Claude Code session to use it."},
      // The path shows as it is in the rows, and quoted for sh only in the command to copy.
      {"claude missing", unregistered,
       "Connected Claude Code, in every project, to Quillvane\n"
       "  agent cortex /home/you/Notes\n"
       "  MCP server   `claude` wasn't found on PATH; register it yourself:\n"
       "               claude mcp add quillvane --scope user -- '/home/you/My Apps/quillvane' mcp serve --client "
       "claude-code\n"
       "  hooks        briefing at session start, save reminder after edits (/home/you/.claude/settings.json)\n"
       "  skills       /quillvane-save, quillvane-search\n"
       "  permission   mcp__quillvane tools run without asking\n"
       "Start a new Claude Code session to use it."},
      {"no hooks or skills, in a build folder", bare,
       "Connected Claude Code, in every project, to Quillvane\n"
       "  agent cortex /home/you/Notes\n"
       "  MCP server   quillvane -> /home/you/.local/share/app.quillvane.desktop/bin/quillvane mcp serve --client "
       "claude-code\n"
       "  hooks        not installed\n"
       "  skills       not installed\n"
       "  permission   mcp__quillvane tools run without asking\n"
       "Start a new Claude Code session to use it.\n"
       "Note: this quillvane lies in a build's \"target\" output folder, and rebuilding it fails while Claude Code "
       "runs it. Copy it elsewhere (for example onto your PATH) and run setup from there."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An EXPECT lets the remaining cases run after a mismatch, so one change of wording shows up
    // in each text it touches.
    EXPECT_EQ(setup_summary(c.outcome), c.text);
  }
}

}  // namespace
}  // namespace qv::harness
