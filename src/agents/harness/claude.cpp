/*
 * Finds this program's entries in Claude Code's .claude.json and sets up or undoes the whole
 * connection: server, hooks and skills. connect_claude settles and saves the cortex, clears the
 * old registrations, then adds a new one and writes hooks and skills. An old registration can
 * itself supply the cortex, so it must be read before the clearing. disconnect_claude shares the
 * same clearing step. .claude.json is only read here; changes to it go through the `claude`
 * program, while the settings files are edited directly. A failure part way does not undo the
 * steps before it.
 */
#include "agents/harness/claude.h"

#include <cstdlib>

#include "agents/harness/connect.h"
#include "agents/harness/hook_entries.h"
#include "agents/harness/registry.h"
#include "agents/harness/skills.h"
#include "agents/state/agent_settings.h"
#include "agents/state/json_file.h"
#include "base/unicode.h"
#include "core/folders.h"

namespace qv::harness {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServer = "quillvane";

fs::path settings_file(const lib::Paths& paths) { return paths.claude_dir / "settings.json"; }

// The loop advances by the length each decode reports, so it ends only if that length is at least
// 1.
std::string lossy_trimmed(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = unicode::decode_at(bytes, i);
    unicode::append_utf8(out, d.ch);
    i += d.len;
  }
  return std::string(unicode::trim(out));
}

}  // namespace

std::vector<ClaudeRegistration> mcp_servers(const json::Value& claude_json) {
  std::vector<ClaudeRegistration> out;
  if (!claude_json.is_object()) return out;
  // The top level and each project hold servers in the same shape, so one lookup serves both. A
  // wrong type or a missing entry gives null and is skipped without an error. The entry's own type
  // isn't checked, which is why registered_cortex tests it.
  auto ours = [](const json::Value& holder) -> const json::Value* {
    if (!holder.is_object()) return nullptr;
    auto servers = holder.find("mcpServers");
    if (servers == holder.end() || !servers->is_object()) return nullptr;
    auto entry = servers->find(kServer);
    return entry == servers->end() ? nullptr : &*entry;
  };
  if (const auto* entry = ours(claude_json)) out.push_back({ClaudeRegistration::Scope::User, std::nullopt, *entry});
  auto projects = claude_json.find("projects");
  if (projects != claude_json.end() && projects->is_object()) {
    for (const auto& [project, value] : projects->items()) {
      if (const auto* entry = ours(value)) out.push_back({ClaudeRegistration::Scope::Local, project, *entry});
    }
  }
  return out;
}

std::optional<std::string> registered_cortex(const std::vector<ClaudeRegistration>& registrations) {
  for (const auto& r : registrations) {
    if (!r.entry.is_object()) continue;
    auto args = r.entry.find("args");
    if (args == r.entry.end() || !args->is_array()) continue;
    std::vector<std::string> texts;
    for (const auto& a : *args) {
      // Only strings are kept, so the indexes below count strings: "serve", "--vault", "/notes"
      // finds the flag at 1 and returns "/notes".
      if (a.is_string()) texts.push_back(a.get<std::string>());
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (texts[i] != "--cortex" && texts[i] != "--vault") continue;
      if (i + 1 < texts.size()) return texts[i + 1];
      // A flag with nothing after it ends the search of this registration only; the next one is
      // still tried.
      break;
    }
  }
  return std::nullopt;
}

bool in_build_output(const fs::path& program) {
  std::string previous;
  for (const auto& part : program) {
    std::string s = part.string();
    // Both names must be whole, adjacent components: app/target/release/q matches,
    // app/target/x/release/q does not.
    if (previous == "target" && (s == "debug" || s == "release")) return true;
    previous = s;
  }
  return false;
}

bool claude_on_path() { return lib::find_on_path("claude").has_value(); }


std::expected<void, Failure> remove_claude_registrations(const lib::Paths& paths) {
  // The list is taken before any removal runs, so the loop below still knows every project
  // whatever `claude` does to the file.
  auto registrations = mcp_servers(lib::read_json_or_null(paths.claude_json));
  (void)run_program("claude", {"mcp", "remove", "quillvane", "--scope", "user"});
  for (const auto& r : registrations) {
    if (r.scope == ClaudeRegistration::Scope::User) continue;
    std::error_code ec;
    fs::path project(*r.project);
    // Local scope belongs to one project, so `claude` is given that folder; a project that is gone
    // is passed over. The exit results of these removals are ignored, since there may be nothing
    // to remove.
    if (!fs::is_directory(project, ec)) continue;
    (void)run_program("claude", {"mcp", "remove", "quillvane", "--scope", "local"}, project);
    fs::path local = project / ".claude" / "settings.local.json";
    if (fs::is_regular_file(local, ec)) {
      auto edited = edit_json_file(local, [](Document& doc) { remove_our_hooks(doc, false); });
      if (!edited) return edited;
    }
  }
  return edit_json_file(settings_file(paths), [](Document& doc) { remove_our_hooks(doc, false); });
}

std::expected<std::optional<ClaudeSetup>, Failure> connect_claude(const lib::Paths& paths, const fs::path& program,
                                                                  const CortexChoice& choice, bool skills,
                                                                  bool hooks) {
  if (!paths.config) return failure("no folder for Quillvane's settings");
  auto loaded = settings::load_agent_settings(*paths.config);
  if (!loaded) return std::unexpected(Failure::from(loaded.error()));
  AgentSettings agents = loaded->value_or(AgentSettings{});
  // Anything turn_agents_off could not take out becomes a failure here, though only the first
  // message is passed on. An empty result is therefore returned only for a clean switch-off.
  if (std::holds_alternative<CortexOff>(choice)) {
    auto off = turn_agents_off(paths);
    if (!off) return std::unexpected(off.error());
    if (!off->empty()) return failure(off->front());
    return std::nullopt;
  }

  // The first source that has a value wins: the caller's choice, the saved settings, an existing
  // registration, then the environment variable.
  std::optional<std::string> cortex;
  if (const auto* folder = std::get_if<fs::path>(&choice)) cortex = folder->string();
  if (!cortex) cortex = agents.cortex;
  if (!cortex) cortex = registered_cortex(mcp_servers(lib::read_json_or_null(paths.claude_json)));
  if (!cortex) {
    if (const char* env = std::getenv("QUILLVANE_CORTEX")) cortex = env;
  }
  if (!cortex) return failure("choose the cortex agents use: --cortex <path>");
  auto expanded = core::expand_home(*cortex);
  if (!expanded) return std::unexpected(Failure::from(expanded.error()));
  auto absolute = lib::absolute_path(*expanded);
  if (!absolute) return std::unexpected(absolute.error());
  std::error_code ec;
  if (!fs::is_directory(*absolute, ec)) return failure(absolute->string() + " is not a folder");
  // Saved before Claude Code is touched, so a later failure still leaves this cortex stored and
  // agents enabled.
  agents.cortex = absolute->string();
  agents.enabled = true;
  if (auto saved = settings::save_agent_settings(*paths.config, agents); !saved) {
    return std::unexpected(Failure::from(saved.error()));
  }

  // This has to come before the add, or it would take out the entry just made.
  if (auto removed = remove_claude_registrations(paths); !removed) return std::unexpected(removed.error());
  ClaudeSetup setup;
  const EnvVars env = server_env(paths.home);
  auto added = run_program("claude", mcp_add_args(Harness::ClaudeCode, program, env));
  // A missing `claude` is not fatal: the reason and a command to run by hand are recorded, and
  // hooks and skills are still set up. A nonzero exit or any other error in starting it stops
  // here.
  if (added) {
    if (added->exit_code != 0) return failure("`claude mcp add` failed: " + lossy_trimmed(added->err));
    setup.registered = true;
  } else if (added.error() == std::errc::no_such_file_or_directory) {
    setup.unregistered = run_failure("claude", "mcp add", added);
    setup.manual = manual_command(Harness::ClaudeCode, program, env);
  } else {
    return failure("running claude", {added.error().message()});
  }

  auto edited = edit_claude_settings(settings_file(paths), hooks, session_start_command(program, env, "claude-code"),
                                     stop_command(program, env));
  if (!edited) return std::unexpected(edited.error());
  if (skills) {
    if (auto written = link_skills(paths.home, SkillAction::add); !written) return std::unexpected(written.error());
    auto linked = install_skills(paths.claude_dir / "skills", paths.home);
    if (!linked) return std::unexpected(linked.error());
    // False here makes connect_one report the skills as copied.
    setup.skills_linked = *linked;
  } else if (auto removed = place_skills(paths.claude_dir / "skills", SkillAction::remove); !removed) {
    return std::unexpected(removed.error());
  }
  setup.cortex = *agents.cortex;
  setup.program = program.string();
  setup.settings_file = settings_file(paths).string();
  setup.in_build_output = in_build_output(program);
  setup.skills = skills;
  setup.hooks = hooks;
  return setup;
}

std::expected<void, Failure> disconnect_claude(const lib::Paths& paths) {
  if (auto removed = remove_claude_registrations(paths); !removed) return removed;
  // The step above has already edited this file with false, which keeps the permission; this pass
  // differs only in passing true.
  auto edited = edit_json_file(settings_file(paths), [](Document& doc) { remove_our_hooks(doc, true); });
  if (!edited) return edited;
  return place_skills(paths.claude_dir / "skills", SkillAction::remove);
}

}  // namespace qv::harness
