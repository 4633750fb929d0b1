// The status command.
#include "cli/status.h"

#include <fmt/format.h>

#include "agents/state/agent_settings.h"
#include "agents/state/version.h"
#include "agents/update/release_check.h"
#include "base/unicode.h"
#include "cli/colour.h"
#include "cli/cortex_cards.h"
#include "cli/output.h"
#include "cli/update_notice.h"
#include "core/folders.h"
#include "mcp/json_writer.h"

namespace qv::cli {
namespace {

using usage::paint;

// Zero and one have wordings of their own, so the plural format is reached from 2 upwards.
std::string sessions_text(std::size_t n, bool colour) {
  if (n == 0) return paint(colour, Tone::Dim, "no sessions running");
  if (n == 1) return paint(colour, Tone::Good, "1 session running");
  return paint(colour, Tone::Good, fmt::format("{} sessions running", n));
}

}  // namespace

// Settings and cortex entries are gathered once for both forms. The JSON form returns before any
// colour is chosen or the update notice printed, so its output is the object and a line end alone.
// The text form is built whole in one string and printed in one call.
Outcome status(bool json) {
  auto paths = lib::Paths::discover();
  if (!paths) return std::unexpected(Failure::from(paths.error()));
  const AgentSettings agents = settings::shown_agent_settings(*paths);
  const bool enabled = agents.enabled;
  const std::optional<std::string>& cortex = agents.cortex;
  const std::vector<CortexEntry> entries = lib::list_cortexes(*paths);

  if (json) {
    json::Value v = json::Value::object();
    v["version"] = lib::kVersion;
    v["agents_enabled"] = enabled;
    v["agent_cortex"] = json::or_null(cortex);
    json::Value list = json::Value::array();
    for (const auto& e : entries) list.push_back(to_value(e));
    v["cortexes"] = std::move(list);
    std::optional<std::string> latest;
    // Without a data folder `latest` stays empty, and the key is still written below.
    if (auto data = core::data_dir()) latest = update::installed_update_available(*data);
    v["update_available"] = json::or_null(latest);
    return print_stdout(json::write_pretty(v) + "\n", ClosedPipe::fail);
  }

  const bool colour = stdout_colour_choice() != ColourChoice::never;
  std::size_t sessions = 0;
  // Sessions are summed over the cortexes: entries with 2, 0 and 1 sessions give "3 sessions
  // running".
  for (const auto& e : entries) sessions += e.sessions.size();
  std::string out = paint(colour, Tone::Strong, "Quillvane") + " " + paint(colour, Tone::Dim, std::string(lib::kVersion)) +
                    "  " + (enabled ? paint(colour, Tone::Good, "agents on") : paint(colour, Tone::Warn, "agents off")) +
                    " · " + sessions_text(sessions, colour) + "\n\n";
  if (entries.empty()) {
    out += paint(colour, Tone::Warn, "No cortex yet: run quillvane init.") + "\n";
  } else {
    const auto cards = cortex_blocks(entries, colour);
    // The separator goes before each card except the first, and the line end after the loop closes
    // the last one.
    for (std::size_t i = 0; i < cards.size(); ++i) out += (i > 0 ? "\n" : "") + cards[i];
    out += "\n";
    // A setting of nothing but whitespace counts as no choice. This hint belongs to the branch
    // with entries, so someone without a cortex is told only to run init.
    if (!cortex || unicode::trim(*cortex).empty()) {
      out += "\n" + paint(colour, Tone::Warn, "No cortex chosen for agents: run quillvane cortex use.") + "\n";
    }
  }
  // A failed print ends the command here, before the update notice is tried.
  if (auto printed = print_stdout(out); !printed) return printed;
  return print_update_notice(colour);
}

}  // namespace qv::cli
