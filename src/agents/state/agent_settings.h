// The agents' settings (agents.json in the configuration folder: the switch that turns agents'
// memory on or off and the one cortex every agent session serves), the rule that resolves which
// cortex a session serves, making a folder the agents' cortex, and the cortexes this computer
// knows with their state. A missing agents.json means agents on with no cortex chosen.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/harness/paths.h"
#include "agents/presence.h"
#include "agents/state/json_file.h"
#include "base/error.h"
#include "base/failure.h"
#include "base/clock.h"
#include "core/ops/reading.h"

namespace qv {

// agents.json. Written with all three keys in this order (cortex null when unset); read by the
// record rules, absent keys taking the defaults below.
struct AgentSettings {
  std::uint32_t version = 1;
  bool enabled = true;
  std::optional<std::string> cortex;  // absolute folder path, stored as written

  bool operator==(const AgentSettings&) const = default;
};

// One cortex as the command line shows it.
struct CortexEntry {
  std::string path;  // as known, not canonicalised
  std::string name;  // its last component, else the whole path
  bool exists = false;
  bool agents = false;  // the cortex agents.json names (agents on or off)
  CortexSummary summary;
  std::optional<std::string> problem;  // the error met reading the summary
  std::vector<presence::Presence> sessions;
  std::vector<index::NoteProblem> note_problems;  // the notes its index could not take as they are
};

// The JSON form the reports print: every key in field order, absent values null.
json::Value to_value(const CortexEntry& e);

namespace lib {
template <>
struct JsonCodec<AgentSettings> {
  static std::expected<AgentSettings, json::ReadError> read(std::string_view text);
  static json::Value write(const AgentSettings& s);
};
}  // namespace lib

namespace settings {

// agents.json of a configuration folder: none when missing, empty or blank; an unreadable or
// invalid file is the file error ("<path> isn't valid: ...").
Result<std::optional<AgentSettings>> load_agent_settings(const std::filesystem::path& config);
// None without a configuration folder, else load_agent_settings of it.
Result<std::optional<AgentSettings>> load_from_paths(const lib::Paths& paths);
// The settings as the reports show them: a missing agents.json means agents on with no cortex
// chosen; one that cannot be read, agents off.
AgentSettings shown_agent_settings(const lib::Paths& paths);
Status save_agent_settings(const std::filesystem::path& config, const AgentSettings& s);

// The cortex a session serves: the explicit path ("~" expanded, made absolute); else, with a
// configuration folder, agents.json (a load failure is the error; enabled false gives none; a
// stored cortex that is not blank must be an existing folder); else QUILLVANE_CORTEX ("~"
// expanded, made absolute); else the "no cortex for agents yet" error.
std::expected<std::optional<std::filesystem::path>, Failure> agent_cortex(
    const std::optional<std::string>& explicit_path, const std::optional<std::filesystem::path>& config,
    const std::optional<std::string>& env_cortex);

// Makes a folder the agents' cortex: "~" expanded, made absolute (not canonicalised); with
// `create` the folder and the cortex layout are made, else it must be an existing folder; then
// agents.json gets it as `cortex`, its other fields kept. Returns the absolute path.
std::expected<std::filesystem::path, Failure> use_cortex(const std::filesystem::path& config, std::string_view path,
                                                         bool create);

// The agents' cortex (when set), then the desktop application's recent cortexes, each once.
std::vector<std::string> known_cortexes(const std::filesystem::path& config);
// recent_cortexes of the desktop application's settings.json; empty on any failure.
std::vector<std::string> recent_cortexes(const std::filesystem::path& settings_file);

}  // namespace settings

namespace lib {

// The known cortexes, then the cortex of every live session not yet listed, each with its state
// and the live sessions on it. Never fails; removes stale presence files as it lists them.
std::vector<CortexEntry> list_cortexes(const Paths& paths);
CortexEntry cortex_entry(const std::string& path, const std::optional<std::string>& agents_cortex,
                         std::vector<presence::Presence> sessions);

// Whether two paths name the same folder: their canonical forms (links resolved; the lexical
// form where a path does not exist) are equal byte for byte. Folders differing in letter case
// are different folders here.
bool paths_equal(std::string_view a, std::string_view b);

// "just now", "5m ago", "3h ago", "2d ago" from a stamp (RFC 3339, "%Y-%m-%dT%H:%M:%S" as UTC,
// or "%Y-%m-%d" as midnight UTC) to `now`; none when the stamp reads as none of them.
std::optional<std::string> time_ago(std::string_view stamp, core::TimePoint now);

// The path joined to the current folder, "." and ".." resolved as text, links not followed;
// an empty path is refused with "cannot make an empty path absolute".
std::expected<std::filesystem::path, Failure> absolute_path(const std::filesystem::path& p);

}  // namespace lib
}  // namespace qv
