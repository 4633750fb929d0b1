// Which cortex an agent session serves: the one given with --cortex, else the one agents.json
// names (or agents turned off), else QUILLVANE_CORTEX. Shared by `mcp serve` and the
// session-start hook.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "cli/error_output.h"

namespace qv::cli {

struct AgentsOff {};
using AgentCortex = std::variant<std::filesystem::path, AgentsOff>;

// The decision itself, given the explicit path, the configuration folder and the value of
// QUILLVANE_CORTEX. Reads agents.json in the configuration folder; a file that cannot be read
// or is not a valid settings record is an error naming the file.
std::expected<AgentCortex, Failure> resolve_agent_cortex(
    const std::optional<std::filesystem::path>& explicit_path,
    const std::optional<std::filesystem::path>& config_dir,
    const std::optional<std::string>& env_cortex);

// The same for this process: its configuration folder and environment.
std::expected<AgentCortex, Failure> agent_cortex(const std::optional<std::filesystem::path>& explicit_path);

}  // namespace qv::cli
