/*
 * Builds the summary in a single string: the cortex line, one block per connection, then the
 * shared skills and a closing sentence. Each styled piece goes through the caller's painter
 * together with the colour flag, so the text is put together the same way with colours on or off.
 */
#include "agents/harness/summary.h"

namespace qv::harness {

std::string print_connect_summary(const ConnectReport& report, bool colour, const lib::Painter& paint) {
  auto styled = [&](int style, const std::string& text) { return paint(colour, style, text); };
  // Pads before styling, so that colour codes don't count towards the width. "hooks" becomes 7
  // characters with its indent and is filled up to 15; the maximum keeps resize from cutting a
  // longer label.
  auto label = [&](const std::string& text) {
    std::string padded = "  " + text;
    padded.resize(std::max<std::size_t>(padded.size(), 15), ' ');
    return styled(1, padded);
  };
  std::string out = styled(0, report.cortex.string()) + " is the cortex agents use.\n";
  for (const Connection& c : report.connections) {
    // Without its MCP server a harness has no memory tools: that is no connection.
    out += "\n" + (c.server ? styled(2, "Connected") : styled(4, "Couldn't connect")) + " " +
           std::string(harness::label(c.harness)) + " to Quillvane\n";
    // A server wins over a manual command; with neither, the block has no MCP line at all.
    if (c.server) {
      out += label("MCP server") + "quillvane " + styled(5, "(" + *c.server + ")") + "\n";
    } else if (c.manual) {
      std::string why = c.reason ? "not added: " + *c.reason : "couldn't add it";
      // The 15 spaces put the command under the text column that label sets.
      out += label("MCP server") + styled(3, why + "; add it yourself:") + "\n" + std::string(15, ' ') + *c.manual +
             "\n";
    }
    out += label("hooks");
    if (c.hooks) {
      out += std::string(c.harness == Harness::ClaudeCode ? "briefing at session start, save reminder after edits"
                                                          : "briefing at session start") +
             " " + styled(5, "(" + *c.hooks + ")");
    } else {
      out += styled(5, "not installed");
    }
    out += "\n";
    if (c.skills_copied) out += "  " + styled(3, "its skills are copies: a link to ~/.agents/skills couldn't be made") + "\n";
    if (c.note) out += "  " + styled(3, *c.note) + "\n";
  }
  // The loop printed nothing in this case, and the text ends before the skills folder even if the
  // report has one.
  if (report.connections.empty()) {
    return out + "No agents are connected yet: run quillvane init again, or quillvane setup <harness>.";
  }
  if (report.skills_folder) {
    out += "\n" + label("skills") + "quillvane-save, quillvane-search " +
           styled(5, "(" + report.skills_folder->string() + ", for every agent that reads it)") + "\n";
  }
  if (unconnected(report)) return out + "Add the memory tools as shown, then start a new session to use them.";
  return out + "Start a new session in each to use it.";
}

}  // namespace qv::harness
