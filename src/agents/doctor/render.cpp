/*
 * Turns a finished doctor report into terminal text in a fixed order: verdict, harnesses, agent
 * cortex, this binary, Claude registrations and hooks, engine, live sessions, problems. Two local
 * helpers do the work, one handing text to the painter and one appending a labelled row to the
 * output string. It checks nothing itself: the verdict and the problems are printed as the report
 * holds them.
 */
#include "agents/doctor/render.h"

namespace qv::doctor {

std::string render(const Report& r, bool colour, const lib::Painter& paint) {
  auto styled = [&](int style, const std::string& text) { return paint(colour, style, text); };
  std::string out;
  auto row = [&](const std::string& label, const std::string& value) {
    // The label is padded before it is styled, so whatever the painter adds doesn't count towards
    // the width. "Engine" gets eight spaces; a label of 14 characters or more would leave no gap
    // before its value.
    std::string padded = label;
    if (padded.size() < 14) padded.resize(14, ' ');
    out += styled(1, padded) + value + "\n";
  };
  switch (r.status) {
    case Status::Connected: row("Agents", styled(2, "connected")); break;
    case Status::Off: row("Agents", styled(3, "agents are off")); break;
    case Status::NoCortex: row("Agents", styled(3, "no cortex chosen for agents")); break;
    case Status::NotConnected: row("Agents", styled(3, "not connected")); break;
    case Status::NeedsRepair: row("Agents", styled(4, "needs repair")); break;
  }
  for (const auto& s : r.harnesses) {
    // The first match wins, so the server without hooks still reads as connected, and being
    // installed matters only when the harness has neither.
    std::string value = s.server && s.hooks ? styled(2, "memory tools and hooks")
                        : s.server          ? styled(2, "memory tools")
                        : s.hooks           ? styled(3, "hooks without the memory tools")
                        : s.installed       ? styled(5, "not connected")
                                            : styled(5, "not installed");
    row("  " + s.name, value);
  }
  if (!r.agents) {
    row("Agent cortex", styled(3, "not chosen in Quillvane yet"));
  } else {
    std::string value = r.agents->cortex ? styled(0, *r.agents->cortex) : styled(3, "none chosen");
    // An empty optional is not equal to false, so a cortex that was never checked isn't called
    // missing.
    if (r.cortex_exists == false) value += styled(4, " (missing)");
    if (!r.agents->enabled) value += styled(3, " (agents off)");
    row("Agent cortex", value);
  }
  row("This binary", r.version + " " + styled(5, "(" + r.exe + ")"));
  for (const auto& reg : r.registrations) {
    std::string args;
    for (std::size_t i = 0; i < reg.args.size(); ++i) args += (i ? " " : "") + reg.args[i];
    row("Claude server", reg.project.value_or("every project") + ": " +
                             styled(5, reg.command + " " + args + " (" + reg.exe_version.value_or("unknown version") + ")"));
  }
  for (const auto& h : r.hooks) row("Claude hook", h.event + ": " + styled(5, h.command));
  if (!r.engine) {
    row("Engine", styled(5, "not running; the first session or the app starts it"));
  } else {
    std::string version = r.engine->version ? "quillvane " + *r.engine->version : "an older quillvane";
    row("Engine", styled(2, "running") + " " +
                      styled(5, "(" + version + ", pid " + std::to_string(r.engine->pid) + ", " + r.engine->url + ")"));
  }
  if (r.live.empty()) {
    row("Running", styled(5, "none"));
  } else {
    for (const auto& p : r.live) {
      row("Running", styled(2, p.client_info.value_or(p.client)) + " on " + p.cortex + " " +
                         styled(5, "(quillvane " + p.version + ", pid " + std::to_string(p.pid) + ", since " + p.started +
                                       ")"));
    }
  }
  for (const auto& p : r.problems) {
    out += "\n" + styled(4, "Problem:") + " " + p.message + "\n  " + styled(1, "Fix:") + " " + p.fix + "\n";
  }
  return out;
}

}  // namespace qv::doctor
