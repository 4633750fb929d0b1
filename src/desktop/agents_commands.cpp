#include "desktop/agents_commands.h"

#include "agents/doctor/report.h"
#include "agents/harness/claude.h"
#include "agents/harness/paths.h"
#include "agents/state/agent_settings.h"
#include "agents/state/version.h"
#include "desktop/side_paths.h"
#include "mcp/json_writer.h"

namespace qv::desktop {

json::Value agents_brief() {
  json::Value brief = json::Value::object();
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

namespace commands {

Reply agents_brief(const CommandCall&) { return Reply::json(desktop::agents_brief()); }

Reply agents_status(const CommandCall&) {
  auto paths = lib::Paths::discover();
  if (!paths) return Reply::error(paths.error().message());
  // Without the program anywhere the report still names it, and shows what that leaves broken.
  std::filesystem::path program = cli_program().value_or("quillvane");
  return Reply::json(doctor::to_json(doctor::collect(*paths, program, lib::exe_version, harness::claude_on_path())));
}

}  // namespace commands

}  // namespace qv::desktop
