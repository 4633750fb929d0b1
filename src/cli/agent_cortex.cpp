// Resolving the cortex of an agent session.
#include "cli/agent_cortex.h"

#include <cstdlib>

#include "agents/state/agent_settings.h"
#include "core/folders.h"

namespace qv::cli {
namespace fs = std::filesystem;

std::expected<AgentCortex, Failure> resolve_agent_cortex(const std::optional<fs::path>& explicit_path,
                                                         const std::optional<fs::path>& config_dir,
                                                         const std::optional<std::string>& env_cortex) {
  std::optional<std::string> given;
  if (explicit_path) given = explicit_path->string();
  auto resolved = settings::agent_cortex(given, config_dir, env_cortex);
  if (!resolved) return std::unexpected(resolved.error());
  // The outer layer carries failure and the inner optional the decision: present but empty means
  // agents are turned off, which is a valid answer and not an error.
  if (!*resolved) return AgentsOff{};
  return **resolved;
}

std::expected<AgentCortex, Failure> agent_cortex(const std::optional<fs::path>& explicit_path) {
  std::optional<std::string> env;
  // getenv returns null for an unset variable, and a string must not be built from null, so env
  // then stays absent.
  if (const char* v = std::getenv("QUILLVANE_CORTEX")) env = v;
  return resolve_agent_cortex(explicit_path, core::config_dir(), env);
}

}  // namespace qv::cli
