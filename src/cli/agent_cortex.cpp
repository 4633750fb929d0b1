// Resolving the cortex of an agent session.
#include "cli/agent_cortex.h"

#include <cstdlib>

#include "base/error.h"
#include "base/read_file.h"
#include "core/folders.h"
#include "mcp/json_fields.h"
#include "mcp/json_reader.h"

namespace qv::cli {
namespace fs = std::filesystem;

namespace {

// What agents.json says about agents, as far as choosing their cortex goes.
struct AgentChoice {
  bool enabled = true;
  std::optional<std::string> cortex;
};

std::expected<std::optional<AgentChoice>, Failure> read_agents_json(const fs::path& file) {
  auto read = lib::read_file(file);
  if (!read) {
    if (read.error().kind == IoKind::not_found) return std::nullopt;
    return std::unexpected(Failure{FileError::read(file.string(), read.error()).text(), {}});
  }
  const std::string& text = *read;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  auto invalid = [&](const std::string& why) {
    return std::unexpected(Failure{FileError::invalid(file.string(), why).text(), {}});
  };
  auto value = json::parse(text);
  if (!value) return invalid(value.error().text());
  if (!value->is_object()) return invalid(json::invalid_type(*value, "struct AgentSettings"));
  AgentChoice choice;
  if (value->contains("version")) {
    if (auto v = json::read_unsigned((*value)["version"], 0xFFFFFFFFu, "u32"); !v) return invalid(v.error());
  }
  if (value->contains("enabled")) {
    auto enabled = json::read_bool((*value)["enabled"]);
    if (!enabled) return invalid(enabled.error());
    choice.enabled = *enabled;
  }
  if (value->contains("cortex") && !(*value)["cortex"].is_null()) {
    auto cortex = json::read_string((*value)["cortex"]);
    if (!cortex) return invalid(cortex.error());
    choice.cortex = *cortex;
  }
  return choice;
}

std::expected<AgentCortex, Failure> made_absolute(const fs::path& p) {
  if (p.empty()) return std::unexpected(Failure{"cannot make an empty path absolute", {}});
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) return std::unexpected(Failure{IoError::from_errno(ec.value()).message, {}});
  return abs;
}

}  // namespace

std::expected<AgentCortex, Failure> resolve_agent_cortex(const std::optional<fs::path>& explicit_path,
                                                         const std::optional<fs::path>& config_dir,
                                                         const std::optional<std::string>& env_cortex) {
  if (explicit_path) return made_absolute(*explicit_path);
  if (config_dir) {
    auto choice = read_agents_json(*config_dir / "agents.json");
    if (!choice) return std::unexpected(choice.error());
    if (*choice) {
      if (!(*choice)->enabled) return AgentsOff{};
      if (const auto& cortex = (*choice)->cortex) {
        std::error_code ec;
        if (fs::is_directory(*cortex, ec)) return fs::path(*cortex);
        return std::unexpected(Failure{"the cortex agents use, " + *cortex +
                                           ", doesn't exist any more; choose another in Quillvane, or "
                                           "run quillvane cortex use <path>",
                                       {}});
      }
    }
  }
  if (env_cortex) return made_absolute(*env_cortex);
  return std::unexpected(Failure{
      "no cortex for agents yet: choose one in Quillvane, run quillvane init, or pass --cortex <path>", {}});
}

std::expected<AgentCortex, Failure> agent_cortex(const std::optional<fs::path>& explicit_path) {
  std::optional<std::string> env;
  if (const char* v = std::getenv("QUILLVANE_CORTEX")) env = v;
  return resolve_agent_cortex(explicit_path, core::config_dir(), env);
}

}  // namespace qv::cli
