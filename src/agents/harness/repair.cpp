/*
 * Runs Claude Code's set-up through `connect_claude` and puts its outcome into plain text. The
 * result has three cases that must stay apart: an error is passed on, an outcome without a
 * `ClaudeSetup` means agents were turned off, and a filled one becomes rows of labels and values.
 * `setup_summary` only formats and changes nothing, so it also serves an outcome obtained
 * elsewhere.
 */
#include "agents/harness/repair.h"

#include "agents/harness/connect.h"

namespace qv::harness {

std::string setup_summary(const std::optional<ClaudeSetup>& outcome) {
  if (!outcome) return "Agents are off: Claude Code is disconnected from Quillvane.";
  const ClaudeSetup& s = *outcome;
  auto row = [](std::string label, const std::string& value) {
    // `resize` pads a shorter label but would cut a longer one. The longest here, "agent cortex",
    // has 12 characters, which leaves one space before the value.
    label.resize(13, ' ');
    return "  " + label + value + "\n";
  };
  std::string out = "Connected Claude Code, in every project, to Quillvane\n";
  out += row("agent cortex", s.cortex);
  if (s.registered) {
    out += row("MCP server", "quillvane -> " + s.program + " mcp serve --client claude-code");
  } else {
    out += row("MCP server", "`claude` wasn't found on PATH; register it yourself:");
    // 15 is the two leading spaces plus the label's 13, so the command stands under the value
    // column. Changing the padding in `row` means changing this too.
    out += std::string(15, ' ') + s.manual.value_or("") + "\n";
  }
  out += row("hooks", s.hooks ? "briefing at session start, save reminder after edits (" + s.settings_file + ")"
                              : std::string("not installed"));
  out += row("skills", s.skills ? "/quillvane-save, quillvane-search" : "not installed");
  out += row("permission", "mcp__quillvane tools run without asking");
  out += "Start a new Claude Code session to use it.";
  if (s.in_build_output) {
    out += "\nNote: this quillvane lies in a build's \"target\" output folder, and rebuilding it fails while Claude "
           "Code runs it. Copy it elsewhere (for example onto your PATH) and run setup from there.";
  }
  return out;
}

std::expected<std::string, Failure> repair(const lib::Paths& paths, const std::filesystem::path& program,
                                           const CortexChoice& choice) {
  auto outcome = connect_claude(paths, program, choice, true, true);
  // Tests only for an error. The value inside is itself optional, and an empty one is a success
  // that `setup_summary` words as agents being off.
  if (!outcome) return std::unexpected(outcome.error());
  return setup_summary(*outcome);
}

}  // namespace qv::harness
