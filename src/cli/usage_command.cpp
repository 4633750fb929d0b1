// The usage command.
#include "cli/usage_command.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "agents/presence.h"
#include "agents/state/agent_settings.h"
#include "base/unicode.h"
#include "cli/colour.h"
#include "cli/output.h"
#include "mcp/json_writer.h"
#include "platform/terminal.h"

namespace qv::usage {
namespace fs = std::filesystem;

namespace {

// --cortex as typed; else the agents' cortex as agents.json stores it (agents on or off); else
// QUILLVANE_CORTEX as it is set.
std::expected<std::string, Failure> cortex_folder(const args::UsageArgs& args) {
  if (args.cortex) return args.cortex->string();
  auto paths = lib::Paths::discover();
  if (!paths) return std::unexpected(Failure::from(paths.error()));
  std::optional<AgentSettings> stored;
  if (paths->config) {
    // Needs both a successful load and settings in it. Otherwise `stored` stays empty and the
    // choice falls through to the environment, without an error.
    if (auto loaded = settings::load_agent_settings(*paths->config); loaded && *loaded) stored = **loaded;
  }
  // Listing the live sessions clears away the presence files of sessions that ended.
  if (paths->run) presence::live_sessions(*paths->run);
  // A stored value of blanks alone counts as not chosen; any other is returned untrimmed.
  if (stored && stored->cortex && !unicode::trim(*stored->cortex).empty()) return *stored->cortex;
  // Not checked here: usage_command tests whether the result is a folder, wherever it came from.
  if (const char* env = std::getenv("QUILLVANE_CORTEX")) return std::string(env);
  return failure("no cortex chosen for agents: run quillvane cortex use, or pass --cortex");
}

}  // namespace

UsagePeriod choose_period(const args::UsageArgs& args) {
  if (args.today) return {UsagePeriod::Kind::Today, 1};
  // The 0 is a filler: period_dates and period_label read the count only for Kind::Days.
  if (args.year) return {UsagePeriod::Kind::Year, 0};
  if (args.days) return {UsagePeriod::Kind::Days, *args.days};
  return {UsagePeriod::Kind::Month, 0};
}

cli::Outcome usage_command(const args::UsageArgs& args) {
  const UsagePeriod period = choose_period(args);
  auto folder = cortex_folder(args);
  if (!folder) return std::unexpected(folder.error());
  std::error_code ec;
  // With the error_code form, a path that can't be examined is reported as not a folder instead of
  // throwing.
  if (!fs::is_directory(*folder, ec)) return failure(*folder + " isn't a folder");
  // The clock is read once, and the dates, the current hour and the ages of last calls all come
  // from that reading, so a run across midnight still agrees with itself.
  const LocalNow at = LocalNow::of(core::now());
  const PeriodDates dates = period_dates(period, at.today);
  auto report = usage::report(*folder, dates.report_days);
  if (!report) return std::unexpected(Failure::from(report.error()));
  // Leaves before the colour and the terminal width are looked up, so neither affects the JSON.
  if (args.json) return cli::print_stdout(json::write_pretty(json::Value(*report)) + "\n", cli::ClosedPipe::fail);
  const bool colour = cli::stdout_colour_choice() != cli::ColourChoice::never;
  return cli::print_stdout(
      render_report(*report, period, *folder, at, platform::columns_or(STDOUT_FILENO, 80), colour));
}

}  // namespace qv::usage
