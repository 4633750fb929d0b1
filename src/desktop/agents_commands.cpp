/*
 * Serves the page's commands about agents and the plain functions behind them, which return values
 * or sentences and know nothing of replies. Nothing is kept between calls: the folders are
 * discovered anew each time, so every call works on what the disk holds then. A command that
 * changes something finds the program first, then runs set-up, and in most cases ends by
 * collecting a report. A failing step turns into an error reply and the later steps don't run.
 */
#include "desktop/agents_commands.h"

#include "agents/harness/paths.h"
#include "agents/harness/repair.h"
#include "agents/state/agent_settings.h"
#include "agents/state/version.h"
#include "desktop/app_state.h"
#include "desktop/side_paths.h"
#include "mcp/json_writer.h"

namespace qv::desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoProgram = "Couldn't find quillvane. Reinstall Quillvane, or put quillvane on your PATH.";

// Turns the discovery error into its message, so that callers here hand on one kind of error, a
// plain sentence.
std::expected<lib::Paths, std::string> discover() {
  auto paths = lib::Paths::discover();
  if (!paths) return std::unexpected(paths.error().message());
  return *paths;
}

// The program agents run; without it anywhere, the sentence that says how to get it back.
std::expected<fs::path, std::string> program() {
  auto found = cli_program();
  // The lookup's own error is dropped in favour of one sentence that tells the user what to do.
  if (!found) return std::unexpected(kNoProgram);
  return *found;
}

// The program the report names: without it anywhere, still its name, so that the report shows
// what that leaves broken.
fs::path reported_program() { return cli_program().value_or("quillvane"); }

Reply report_reply(const fs::path& exe) {
  auto report = agents_status(exe);
  if (!report) return Reply::error(report.error());
  return Reply::json(doctor::to_json(*report));
}

// Set-up with `choice`, then the report made after it.
Reply setup_then_report(const harness::CortexChoice& choice) {
  // Needs a program that was really found: set-up takes it as the command agents run, so the bare
  // name that reported_program falls back to would not do.
  auto exe = program();
  if (!exe) return Reply::error(exe.error());
  if (auto done = run_setup(*exe, choice); !done) return Reply::error(done.error());
  return report_reply(*exe);
}

}  // namespace

json::Value agents_brief() {
  json::Value brief = json::Value::object();
  // All three keys get their values before anything can fail, so the early return below still
  // hands the page a complete object: off, no cortex, an empty list.
  brief["enabled"] = false;
  brief["cortex"] = nullptr;
  brief["live"] = json::Value::array();
  auto paths = lib::Paths::discover();
  if (!paths) return brief;
  const AgentSettings agents = settings::shown_agent_settings(*paths);
  brief["enabled"] = agents.enabled;
  brief["cortex"] = json::or_null(agents.cortex);
  if (paths->run) {
    for (const auto& p : presence::live_sessions(*paths->run)) brief["live"].push_back(p.to_value());
  }
  return brief;
}

std::expected<doctor::Report, std::string> agents_status(const fs::path& exe) {
  auto paths = discover();
  if (!paths) return std::unexpected(paths.error());
  return doctor::collect(*paths, exe, lib::exe_version, harness::claude_on_path());
}

std::expected<std::string, std::string> run_setup(const fs::path& exe, const harness::CortexChoice& choice) {
  auto paths = discover();
  if (!paths) return std::unexpected(paths.error());
  auto done = harness::repair(*paths, exe, choice);
  if (!done) return std::unexpected(done.error().sentence());
  return *done;
}

std::expected<std::string, std::string> repair_agents(const fs::path& exe) {
  auto paths = discover();
  if (!paths) return std::unexpected(paths.error());
  auto loaded = settings::load_from_paths(*paths);
  // True only when the file loaded, held settings and says off. An unreadable file fails the first
  // test and a missing one the second, so both go on to CortexUnspecified.
  const bool off = loaded && *loaded && !(*loaded)->enabled;
  if (off) return run_setup(exe, harness::CortexOff{});
  return run_setup(exe, harness::CortexUnspecified{});
}

namespace commands {

// The desktop:: is needed: inside this namespace the bare name finds the command itself and hides
// the outer function.
Reply agents_brief(const CommandCall&) { return Reply::json(desktop::agents_brief()); }

Reply agents_status(const CommandCall&) { return report_reply(reported_program()); }

Reply connect_claude_code(const CommandCall& call) {
  auto exe = program();
  if (!exe) return Reply::error(exe.error());
  // Starts as off, which "remove" keeps; otherwise the open cortex replaces it.
  harness::CortexChoice choice = harness::CortexOff{};
  if (!call.args.boolean("remove")) choice = call.state->cortex_root();
  auto done = run_setup(*exe, choice);
  if (!done) return Reply::error(done.error());
  return Reply::json(json::Value(*done));
}

Reply use_cortex_for_agents(const CommandCall& call) {
  return setup_then_report(fs::path(call.args.text("path")));
}

Reply set_agents_enabled(const CommandCall& call) {
  // Turning on names no cortex; set-up settles which one agents get.
  if (call.args.boolean("on")) return setup_then_report(harness::CortexUnspecified{});
  return setup_then_report(harness::CortexOff{});
}

Reply repair_agents(const CommandCall&) {
  auto exe = program();
  if (!exe) return Reply::error(exe.error());
  if (auto done = desktop::repair_agents(*exe); !done) return Reply::error(done.error());
  return report_reply(*exe);
}

}  // namespace commands

}  // namespace qv::desktop
