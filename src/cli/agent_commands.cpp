/*
 * Runs the commands that connect agent harnesses to Quillvane, diagnose the connection and answer
 * the harnesses' hooks. Each command first finds what it needs (folders, settings, the program to
 * register), hands the work to the harness, settings, doctor or hook code, and turns the result
 * into printed text or a Failure. Connecting ends in a shared summary step, which can still fail
 * after printing. Hooks differ from the other commands: their errors are reduced to a line on
 * standard error and the outcome stays a success.
 */
#include "cli/agent_commands.h"

#include <unistd.h>

#include <cstdio>

#include "agents/doctor/render.h"
#include "agents/doctor/report.h"
#include "agents/harness/claude.h"
#include "agents/harness/connect.h"
#include "agents/harness/skills.h"
#include "agents/harness/summary.h"
#include "agents/hooks/briefing.h"
#include "agents/hooks/stop_hook.h"
#include "agents/state/agent_settings.h"
#include "agents/state/version.h"
#include "base/read_file.h"
#include "cli/agent_cortex.h"
#include "cli/agent_program.h"
#include "cli/colour.h"
#include "cli/output.h"
#include "cli/update_notice.h"
#include "core/folders.h"
#include "mcp/json_writer.h"

namespace qv::cli {
namespace fs = std::filesystem;

namespace {

bool colour_on() { return stdout_colour_choice() != ColourChoice::never; }

// Handed to the summary and doctor renderers, so that they colour their text through this
// program's own styles.
const lib::Painter kPaint = [](bool on, int style, const std::string& text) {
  return usage::paint_style(on, style, text);
};

std::expected<lib::Paths, Failure> discover() {
  auto paths = lib::Paths::discover();
  if (!paths) return std::unexpected(Failure::from(paths.error()));
  return *paths;
}

// A hook's problem goes to standard error as one line; the harness sees success and no answer.
Outcome note_only(const Outcome& outcome) {
  if (outcome) return outcome;
  // A message "no access" with the cause "disk full" is written as "quillvane: no access: disk
  // full".
  std::string line = "quillvane: " + outcome.error().message;
  for (const auto& cause : outcome.error().causes) line += ": " + cause;
  std::fprintf(stderr, "%s\n", line.c_str());
  return {};
}

// The summary, and a failure when a harness did not get its MCP server.
Outcome print_summary(const harness::ConnectReport& report, bool colour) {
  // Printed before the check below, so the user sees the state of every connection in the report
  // even when the command then fails.
  if (auto printed = print_stdout(harness::print_connect_summary(report, colour, kPaint) + "\n"); !printed) {
    return printed;
  }
  if (auto missing = harness::unconnected(report)) return failure(*missing);
  return {};
}

std::string joined(const std::vector<std::string>& sentences) {
  std::string out;
  for (const auto& s : sentences) out += (out.empty() ? "" : "; ") + s;
  return out;
}

}  // namespace

// Without an argument this only reports the state; Off takes Quillvane out of the harnesses, and
// On connects the installed ones.
Outcome agents(std::optional<args::OnOff> state) {
  auto paths = discover();
  if (!paths) return std::unexpected(paths.error());
  const bool colour = colour_on();
  if (!state) {
    auto loaded = settings::load_from_paths(*paths);
    if (!loaded) return std::unexpected(Failure::from(loaded.error()));
    // Agents count as on when no settings have been saved yet; only saved settings with `enabled`
    // false say off.
    bool off = *loaded && !(*loaded)->enabled;
    return print_stdout("Agents are " +
                        (off ? usage::paint(colour, Tone::Warn, "off") : usage::paint(colour, Tone::Good, "on")) + ".\n");
  }
  if (*state == args::OnOff::Off) {
    auto kept = harness::turn_agents_off(*paths);
    if (!kept) return std::unexpected(kept.error());
    // A non-empty list means something was left in place. The switch itself has still happened, so
    // that is printed first and the sentences then become the failure, joined with "; ".
    if (!kept->empty()) {
      if (auto printed = print_stdout(usage::paint(colour, Tone::Warn, "Agents are off") + ".\n"); !printed) {
        return printed;
      }
      return failure(joined(*kept));
    }
    return print_stdout(usage::paint(colour, Tone::Warn, "Agents are off") + ": Quillvane is out of every harness.\n");
  }
  auto loaded = settings::load_from_paths(*paths);
  if (!loaded) return std::unexpected(Failure::from(loaded.error()));
  // Checked before any harness is touched, since connect needs the cortex path dereferenced below.
  if (!*loaded || !(*loaded)->cortex) return failure("choose the cortex agents use first: quillvane init");
  auto plan = harness::installed_harnesses(paths->home);
  auto program = agent_program();
  if (!program) return std::unexpected(program.error());
  auto report = harness::connect(*paths, *program, fs::path(*(*loaded)->cortex), plan);
  if (!report) return std::unexpected(report.error());
  return print_summary(*report, colour);
}

Outcome setup(const args::SetupArgs& args) {
  // The name is resolved before anything is read or written, so a mistyped harness changes
  // nothing.
  auto h = harness::harness_from_name(args.harness);
  if (!h) return failure(harness::unknown_harness(args.harness));
  auto paths = discover();
  if (!paths) return std::unexpected(paths.error());
  const bool colour = colour_on();
  // Removal returns before the settings are needed, so it requires neither a settings folder nor a
  // chosen cortex.
  if (args.remove) {
    auto kept = harness::disconnect(*h, *paths);
    if (!kept) return std::unexpected(kept.error());
    // A sentence here says what could not be taken out, and it becomes the command's failure.
    if (*kept) return failure(**kept);
    return print_stdout(usage::paint(colour, Tone::Warn, "Disconnected:") + " Quillvane is out of " +
                        std::string(harness::label(*h)) + ".\n");
  }
  if (!paths->config) return failure("no folder for Quillvane's settings");
  // Stored before the settings are loaded, so that the load below already sees the cortex given on
  // this command line and the check after it passes.
  if (args.cortex) {
    if (auto used = settings::use_cortex(*paths->config, args.cortex->string(), true); !used) {
      return std::unexpected(used.error());
    }
  }
  auto loaded = settings::load_agent_settings(*paths->config);
  if (!loaded) return std::unexpected(Failure::from(loaded.error()));
  // Claude Code may be connected without a chosen cortex; for every other harness this stops
  // before the connection is made.
  if ((!*loaded || !(*loaded)->cortex) && *h != harness::Harness::ClaudeCode) {
    return failure("choose the cortex agents use first: --cortex <path>, or quillvane init");
  }
  if (*loaded && !(*loaded)->enabled) {
    // Setting up one harness also turns agents back on. The change is made on a copy of the loaded
    // settings, so the other fields, the cortex among them, are saved as they were. When nothing
    // is saved yet, or agents are on already, nothing is written here.
    AgentSettings on = **loaded;
    on.enabled = true;
    if (auto saved = settings::save_agent_settings(*paths->config, on); !saved) {
      return std::unexpected(Failure::from(saved.error()));
    }
  }
  auto program = agent_program();
  if (!program) return std::unexpected(program.error());
  auto connection = harness::connect_one(*h, *paths, *program, true, true);
  if (!connection) return std::unexpected(connection.error());
  // Read again after connecting, so the summary shows the cortex as it is stored now. It may still
  // be unset for Claude Code, and the report's cortex is then left at its default.
  auto again = settings::load_agent_settings(*paths->config);
  if (!again) return std::unexpected(Failure::from(again.error()));
  harness::ConnectReport report;
  if (*again && (*again)->cortex) report.cortex = *(*again)->cortex;
  // The report holds this one connection, so the summary's failure check concerns only the harness
  // just set up.
  report.connections.push_back(std::move(*connection));
  report.skills_folder = harness::shared_skills_folder(paths->home);
  return print_summary(report, colour);
}

Outcome doctor(bool json) {
  // If the program's own path cannot be found the diagnosis still runs, with an empty path.
  const fs::path program = own_program().value_or(fs::path());
  auto paths = discover();
  if (!paths) return std::unexpected(paths.error());
  auto report = doctor::collect(*paths, program, lib::exe_version, harness::claude_on_path());
  // Returns before the update notice, so the output stays a single JSON document that other
  // programs can parse. A closed pipe is asked to count as a failure on this path.
  if (json) return print_stdout(json::write_pretty(doctor::to_json(report)) + "\n", ClosedPipe::fail);
  if (auto printed = print_stdout(doctor::render(report, colour_on(), kPaint)); !printed) return printed;
  return print_update_notice(colour_on());
}

Outcome hook(const args::HookCommand& command) {
  if (command.kind == args::HookCommand::Kind::SessionStart) {
    const auto& serve = command.session_start;
    // The cortex may come from the command line, the settings folder or the environment; all three
    // are passed on and agent_cortex chooses.
    std::optional<std::string> given;
    if (serve.cortex) given = serve.cortex->string();
    std::optional<std::string> env;
    if (const char* v = std::getenv("QUILLVANE_CORTEX")) env = v;
    auto text = hook::open_briefing(settings::agent_cortex(given, core::config_dir(), env));
    // With no briefing to give, the hook prints nothing and succeeds.
    if (!text) return {};
    return note_only(print_stdout(hook::session_start_output(serve.agent, *text) + "\n"));
  }
  auto answer = hook::stop_hook(core::config_dir(), hook::state_folder(),
                                []() -> std::expected<std::string, std::string> {
                                  // Standard input is read only if stop_hook calls this function.
                                  // A read error is passed back as its plain message.
                                  auto input = lib::read_all(STDIN_FILENO);
                                  if (!input) return std::unexpected(input.error().message);
                                  return *input;
                                });
  // A failing hook must not stop the agent's turn: the harness gets no answer.
  if (!answer) return note_only(std::unexpected(answer.error()));
  // No answer is a normal result: nothing is printed and the hook succeeds.
  if (!*answer) return {};
  return note_only(print_stdout(**answer + "\n"));
}

}  // namespace qv::cli
