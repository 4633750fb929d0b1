/*
 * Connects this program to each supported harness and takes it out again. Claude Code and Codex
 * register the server through their own command-line programs, so a failed registration is
 * reported with a command to run by hand; for Cursor and Gemini the configuration files are
 * written directly, and a failed write is an error. connect stores the cortex and enables agents
 * first, because connect_claude reads the cortex back from those settings. turn_agents_off goes
 * the other way, disabling agents before it disconnects each harness. The two directions meet in
 * claude.cpp, whose connect_claude calls turn_agents_off when asked to switch off.
 */
#include "agents/harness/connect.h"

#include <cstdlib>

#include "agents/harness/claude.h"
#include "agents/harness/harness_files.h"
#include "agents/harness/skills.h"
#include "agents/state/agent_settings.h"
#include "base/sh_quote.h"
#include "core/folders.h"

namespace qv::harness {
namespace fs = std::filesystem;

namespace {

// With an error code, a missing or unreachable path answers false instead of throwing.
bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The client name makes the registered command differ per harness. The command-line and the direct
// file route both use this list, so they start the server the same way.
std::vector<std::string> server_args(Harness h) { return {"mcp", "serve", "--client", std::string(name(h))}; }

// Only meaningful for the two harnesses that have such a program; disconnect returns for Cursor
// and Gemini before it gets to remove_command.
std::string program_name(Harness h) { return h == Harness::ClaudeCode ? "claude" : "codex"; }

std::string remove_command(Harness h) {
  return program_name(h) + " mcp remove quillvane" + (h == Harness::ClaudeCode ? " --scope user" : "");
}

// Loads, changes one field and saves, so the other settings survive. Settings that fail to load
// stop it before anything is overwritten; absent ones start from the defaults.
std::expected<void, Failure> set_enabled(const fs::path& config, bool enabled) {
  auto loaded = settings::load_agent_settings(config);
  if (!loaded) return std::unexpected(Failure::from(loaded.error()));
  AgentSettings s = loaded->value_or(AgentSettings{});
  s.enabled = enabled;
  if (auto saved = settings::save_agent_settings(config, s); !saved) return std::unexpected(Failure::from(saved.error()));
  return {};
}

}  // namespace

fs::path codex_dir(const fs::path& home) {
  // The variable replaces the whole folder, not just the home part: nothing is appended to it.
  if (const char* v = std::getenv("CODEX_HOME")) return fs::path(v);
  return home / ".codex";
}

std::vector<std::string> mcp_add_args(Harness h, const fs::path& program, const EnvVars& env) {
  std::vector<std::string> args{"mcp", "add", "quillvane"};
  if (h == Harness::ClaudeCode) args.insert(args.end(), {"--scope", "user"});
  // After the name: Claude Code's "-e" takes every word up to the next option.
  for (const auto& [name, value] : env) {
    args.emplace_back(h == Harness::ClaudeCode ? "-e" : "--env");
    args.push_back(name + "=" + value);
  }
  // Ends the options, so that the program's own --client is not read as one of the harness's. With
  // A=1, Codex gets mcp add quillvane --env A=1 -- and then the program and its arguments.
  args.emplace_back("--");
  args.push_back(program.string());
  for (auto& a : server_args(h)) args.push_back(std::move(a));
  return args;
}

// Built from the same argument list that connect_one and connect_claude run, so the command shown
// to the user cannot drift from the one tried.
std::string manual_command(Harness h, const fs::path& program, const EnvVars& env) {
  std::string out = h == Harness::ClaudeCode ? "claude" : "codex";
  for (const auto& word : mcp_add_args(h, program, env)) {
    out += " " + (word == program.string() ? sh_quoted(word) : sh_word(word, "/._:~=-"));
  }
  return out;
}

// A connection without a server counts as not connected, even if its hooks or skills were set up.
// Several are joined with "; ", and no result means there is nothing to report.
std::optional<std::string> unconnected(const ConnectReport& report) {
  std::string out;
  for (const Connection& c : report.connections) {
    if (c.server) continue;
    if (!out.empty()) out += "; ";
    out += std::string(label(c.harness)) + " isn't connected: " + c.reason.value_or("its MCP server wasn't added");
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::expected<ConnectReport, Failure> connect(const lib::Paths& paths, const fs::path& program,
                                              std::optional<fs::path> cortex, const ConnectPlan& plan) {
  if (!paths.config) return failure("no folder for Quillvane's settings");
  if (!cortex) {
    auto fallback = core::default_cortex();
    if (!fallback) return std::unexpected(Failure::from(fallback.error()));
    cortex = *fallback;
  }
  ConnectReport report;
  // Has to be stored before the loop: connect_one passes no cortex on, and connect_claude then
  // looks in the saved settings.
  auto used = settings::use_cortex(*paths.config, cortex->string(), true);
  if (!used) return std::unexpected(used.error());
  report.cortex = *used;
  if (auto on = set_enabled(*paths.config, true); !on) return std::unexpected(on.error());
  for (Harness h : plan.harnesses) {
    auto c = connect_one(h, paths, program, plan.skills, plan.hooks);
    // The first error ends the loop and the report is lost, but harnesses already connected stay
    // connected. A server that merely could not be registered is not an error and lets the loop go
    // on.
    if (!c) return std::unexpected(c.error());
    report.connections.push_back(std::move(*c));
  }
  if (plan.skills && !report.connections.empty()) report.skills_folder = shared_skills_folder(paths.home);
  return report;
}

std::expected<Connection, Failure> connect_one(Harness h, const lib::Paths& paths, const fs::path& program,
                                               bool skills, bool hooks) {
  Connection c;
  c.harness = h;
  c.skills = skills;
  const EnvVars env = server_env(paths.home);
  const std::string hook_command = session_start_command(program, env, name(h));
  switch (h) {
    case Harness::ClaudeCode: {
      auto setup = connect_claude(paths, program, CortexUnspecified{}, skills, hooks);
      if (!setup) return std::unexpected(setup.error());
      // Both dereferences hold: the error was returned above, and connect_claude gives an empty
      // result only for CortexOff, which is not passed here.
      const ClaudeSetup& s = **setup;
      if (s.registered) {
        c.server = paths.claude_json.string();
      } else {
        c.manual = s.manual;
        c.reason = s.unregistered;
      }
      if (hooks) c.hooks = s.settings_file;
      c.skills_copied = skills && !s.skills_linked;
      // Returns early because connect_claude has already placed the shared skills, which the code
      // after the switch does for the others.
      return c;
    }
    case Harness::Codex: {
      // Any earlier entry is removed first and that result ignored, as there may be none. Only the
      // add decides whether c.reason is set, and hooks are written even if it failed.
      fs::path folder = codex_dir(paths.home);
      (void)run_program("codex", {"mcp", "remove", "quillvane"});
      c.reason = run_failure("codex", "mcp add", run_program("codex", mcp_add_args(h, program, env)));
      if (c.reason) {
        c.manual = manual_command(h, program, env);
      } else {
        c.server = (folder / "config.toml").string();
      }
      fs::path hooks_file = folder / "hooks.json";
      // With hooks off, an existing file is still rewritten so that the choice reaches it, but
      // none is created just to say so.
      if (hooks || is_file(hooks_file)) {
        if (auto w = write_codex_hooks(hooks_file, hooks, hook_command); !w) return std::unexpected(w.error());
      }
      if (hooks) {
        c.hooks = hooks_file.string();
        c.note = "In Codex, run /hooks once to trust the briefing hook.";
      }
      break;
    }
    case Harness::Cursor: {
      fs::path folder = paths.home / ".cursor";
      auto written = write_cursor_mcp(folder / "mcp.json", program, server_args(h), env);
      if (!written) return std::unexpected(written.error());
      c.server = (folder / "mcp.json").string();
      fs::path hooks_file = folder / "hooks.json";
      if (hooks || is_file(hooks_file)) {
        // No command stands for hooks switched off.
        auto w = write_cursor_hooks(hooks_file, hooks ? std::optional(hook_command) : std::nullopt);
        if (!w) return std::unexpected(w.error());
      }
      if (hooks) c.hooks = hooks_file.string();
      break;
    }
    case Harness::Gemini: {
      fs::path file = paths.home / ".gemini" / "settings.json";
      // Server and hooks share one file here, so a single call writes both and no test for an
      // existing hooks file is needed.
      if (auto w = write_gemini_settings(file, program, server_args(h), env, hooks, hook_command);
          !w) {
        return std::unexpected(w.error());
      }
      c.server = file.string();
      if (hooks) c.hooks = file.string();
      break;
    }
  }
  // Without skills nothing is removed, because the shared folder serves several harnesses;
  // turn_agents_off is what clears it.
  if (skills) {
    if (auto w = link_skills(paths.home, SkillAction::add); !w) return std::unexpected(w.error());
  }
  return c;
}

// There are three outcomes: an error, an empty value when the server is gone, or a message for the
// user when it is still registered.
std::expected<std::optional<std::string>, Failure> disconnect(Harness h, const lib::Paths& paths) {
  using Leftover = std::optional<std::string>;
  // Claude Code and Codex take the server out themselves; whether they did is read back.
  std::optional<std::string> why_kept;
  switch (h) {
    case Harness::ClaudeCode:
      if (auto r = disconnect_claude(paths); !r) return std::unexpected(r.error());
      // Prepared before it is known whether the removal worked, and used only if has_server still
      // finds the entry below.
      why_kept = claude_on_path() ? "`claude mcp remove` didn't take it out" : "claude isn't on PATH";
      break;
    case Harness::Codex: {
      auto removed = run_program("codex", {"mcp", "remove", "quillvane"});
      // The fallback covers a command that reported no failure although the entry is still there.
      why_kept = run_failure("codex", "mcp remove", removed).value_or("`codex mcp remove` didn't take it out");
      fs::path hooks_file = codex_dir(paths.home) / "hooks.json";
      if (is_file(hooks_file)) {
        if (auto r = remove_codex_hooks(hooks_file); !r) return std::unexpected(r.error());
      }
      break;
    }
    case Harness::Cursor: {
      fs::path folder = paths.home / ".cursor";
      // A missing file has nothing to take out, so it is left missing.
      if (is_file(folder / "mcp.json")) {
        if (auto r = remove_cursor_mcp(folder / "mcp.json"); !r) return std::unexpected(r.error());
      }
      if (is_file(folder / "hooks.json")) {
        if (auto r = remove_cursor_hooks(folder / "hooks.json"); !r) return std::unexpected(r.error());
      }
      return Leftover{};
    }
    case Harness::Gemini: {
      fs::path file = paths.home / ".gemini" / "settings.json";
      if (is_file(file)) {
        if (auto r = remove_gemini_entries(file); !r) return std::unexpected(r.error());
      }
      return Leftover{};
    }
  }
  // Only Claude Code and Codex get this far, and both have set why_kept, so reading it below is
  // valid.
  if (!has_server(h, paths)) return Leftover{};
  fs::path file = h == Harness::ClaudeCode ? paths.claude_json : codex_dir(paths.home) / "config.toml";
  return "Quillvane's MCP server is still in " + file.string() + ": " + *why_kept + "; remove it yourself: " +
         remove_command(h);
}

std::expected<std::vector<std::string>, Failure> turn_agents_off(const lib::Paths& paths) {
  if (!paths.config) return failure("no folder for Quillvane's settings");
  // Stored first, so agents are off even if a disconnect below fails.
  if (auto off = set_enabled(*paths.config, false); !off) return std::unexpected(off.error());
  std::vector<std::string> kept;
  for (Harness h : kHarnesses) {
    auto r = disconnect(h, paths);
    if (!r) return std::unexpected(r.error());
    // A leftover is collected and the loop goes on to the next harness, while an error stops it
    // and leaves the shared skills in place.
    if (*r) kept.push_back(std::move(**r));
  }
  if (auto removed = link_skills(paths.home, SkillAction::remove); !removed) return std::unexpected(removed.error());
  return kept;
}

}  // namespace qv::harness
