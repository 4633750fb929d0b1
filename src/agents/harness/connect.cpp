#include "agents/harness/connect.h"

#include <cstdlib>

#include "agents/harness/claude.h"
#include "agents/harness/harness_files.h"
#include "agents/harness/skills.h"
#include "agents/state/agent_settings.h"
#include "core/folders.h"

namespace qv::harness {
namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::vector<std::string> server_args(Harness h) { return {"mcp", "serve", "--client", std::string(name(h))}; }

// The program path inside double quotes as a shell reads them back.
std::string double_quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string manual_command(std::string_view prefix, const fs::path& program, Harness h) {
  std::string out = std::string(prefix) + double_quoted(program.string());
  for (const auto& a : server_args(h)) out += " " + a;
  return out;
}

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
  if (const char* v = std::getenv("CODEX_HOME")) return fs::path(v);
  return home / ".codex";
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
  auto used = settings::use_cortex(*paths.config, cortex->string(), true);
  if (!used) return std::unexpected(used.error());
  report.cortex = *used;
  if (auto on = set_enabled(*paths.config, true); !on) return std::unexpected(on.error());
  for (Harness h : plan.harnesses) {
    auto c = connect_one(h, paths, program, plan.skills, plan.hooks);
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
  const std::string hook_command = session_start_command(program, name(h));
  switch (h) {
    case Harness::ClaudeCode: {
      auto setup = connect_claude(paths, program, CortexUnspecified{}, skills, hooks);
      if (!setup) return std::unexpected(setup.error());
      const ClaudeSetup& s = **setup;
      if (s.registered) {
        c.server = paths.claude_json.string();
      } else {
        c.manual = manual_command("claude mcp add quillvane --scope user -- ", program, h);
      }
      if (hooks) c.hooks = s.settings_file;
      c.skills_copied = skills && !s.skills_linked;
      return c;
    }
    case Harness::Codex: {
      fs::path folder = codex_dir(paths.home);
      (void)run_program("codex", {"mcp", "remove", "quillvane"});
      std::vector<std::string> add{"mcp", "add", "quillvane", "--", program.string()};
      for (const auto& a : server_args(h)) add.push_back(a);
      auto added = run_program("codex", add);
      if (added && added->exit_code == 0) {
        c.server = (folder / "config.toml").string();
      } else {
        c.manual = manual_command("codex mcp add quillvane -- ", program, h);
      }
      fs::path hooks_file = folder / "hooks.json";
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
      if (auto w = write_cursor_mcp(folder / "mcp.json", program, server_args(h)); !w) return std::unexpected(w.error());
      c.server = (folder / "mcp.json").string();
      fs::path hooks_file = folder / "hooks.json";
      if (hooks || is_file(hooks_file)) {
        auto w = write_cursor_hooks(hooks_file, hooks ? std::optional(hook_command) : std::nullopt);
        if (!w) return std::unexpected(w.error());
      }
      if (hooks) c.hooks = hooks_file.string();
      break;
    }
    case Harness::Gemini: {
      fs::path file = paths.home / ".gemini" / "settings.json";
      if (auto w = write_gemini_settings(file, program, server_args(h), hooks, hook_command); !w) {
        return std::unexpected(w.error());
      }
      c.server = file.string();
      if (hooks) c.hooks = file.string();
      break;
    }
  }
  if (skills) {
    if (auto w = link_skills(paths.home, SkillAction::add); !w) return std::unexpected(w.error());
  }
  return c;
}

std::expected<void, Failure> disconnect(Harness h, const lib::Paths& paths) {
  switch (h) {
    case Harness::ClaudeCode:
      return disconnect_claude(paths);
    case Harness::Codex: {
      if (lib::find_on_path("codex")) (void)run_program("codex", {"mcp", "remove", "quillvane"});
      fs::path hooks_file = codex_dir(paths.home) / "hooks.json";
      if (is_file(hooks_file)) return remove_codex_hooks(hooks_file);
      return {};
    }
    case Harness::Cursor: {
      fs::path folder = paths.home / ".cursor";
      if (is_file(folder / "mcp.json")) {
        if (auto r = remove_cursor_mcp(folder / "mcp.json"); !r) return r;
      }
      if (is_file(folder / "hooks.json")) return remove_cursor_hooks(folder / "hooks.json");
      return {};
    }
    case Harness::Gemini: {
      fs::path file = paths.home / ".gemini" / "settings.json";
      if (is_file(file)) return remove_gemini_entries(file);
      return {};
    }
  }
  return {};
}

std::expected<void, Failure> turn_agents_off(const lib::Paths& paths) {
  if (!paths.config) return failure("no folder for Quillvane's settings");
  if (auto off = set_enabled(*paths.config, false); !off) return off;
  for (Harness h : kHarnesses) {
    if (auto r = disconnect(h, paths); !r) return r;
  }
  return link_skills(paths.home, SkillAction::remove);
}

}  // namespace qv::harness
