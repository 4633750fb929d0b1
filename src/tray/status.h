// What the tray shows of the rest of the system without opening a cortex: whether agents are on
// and for which cortex, whether the shared host answers on its port, which agent sessions are
// connected (the snapshot, read from the state files and one bare connection attempt), the status
// lines the tooltip and the menu page show, the desktop application's theme as the pages wear it,
// and the decision to hand over to a tray of another version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/presence.h"
#include "mcp/json_reader.h"

namespace qv::tray {

// What agents.json says.
struct AgentsState {
  enum class Kind { off, no_cortex, cortex };
  Kind kind = Kind::no_cortex;
  std::string cortex;  // Kind::cortex: the folder as written in the file
  bool operator==(const AgentsState&) const = default;
};

struct AgentsSnapshot {
  std::vector<presence::Presence> sessions;  // live sessions by process id, ascending
  std::optional<std::string> address;        // "localhost:<port>" when the host answered
  AgentsState agents;
  bool down = true;                          // no host answered
};

// Never fails: every file or connection that cannot be used counts as absent. Lists the live
// sessions (and removes stale presence files) only inside the data folder given.
AgentsSnapshot agents_snapshot(const std::optional<std::filesystem::path>& data,
                               const std::optional<std::filesystem::path>& config);

struct ClientCount {
  std::string client;
  std::uint64_t count = 0;
  bool operator==(const ClientCount&) const = default;
};

// Sessions counted per client name, the clients in the order of their first session.
std::vector<ClientCount> client_counts(const std::vector<presence::Presence>& sessions);

// The status record the menu page and the tooltip show.
struct TrayStatus {
  std::string name;                    // the current cortex's folder name; "" without one
  std::string path;                    // the current cortex; "" without one
  std::string agents;                  // "Agents are off", "Agents use this cortex", ...
  std::string serving;                 // "Running" or "Not running"
  std::string sessions;                // "Claude Code ×2, codex", or "None"
  std::string kind;                    // "running" or "none"
  std::optional<std::string> address;  // "localhost:<port>" while the host answers
  std::uint64_t count = 0;             // connected sessions
  bool operator==(const TrayStatus&) const = default;
};

// {name, path, agents, serving, sessions, kind, address (null when none), count} in this order.
json::Value to_json(const TrayStatus& status);

// The record for a snapshot and the current cortex ("" when none could be found).
TrayStatus status_lines(const AgentsSnapshot& snapshot, const std::filesystem::path& current);

// "localhost:<port> (Running)" with an address, else the serving text alone.
std::string serving_line(const TrayStatus& status);
// "Quillvane · <name>\nMCP server: <serving line>\nConnected: <sessions>".
std::string tooltip(const TrayStatus& status);

// The last component of a path; the whole path when it has none (empty, a root, ending in "..").
std::string cortex_name(const std::filesystem::path& path);
// "Claude Code" for claude-code, "Ask" for ask, any other name unchanged.
std::string client_label(std::string_view client);

// theme.json of the configuration folder as a JSON value; none when missing, unreadable or not
// JSON.
std::optional<json::Value> read_theme(const std::filesystem::path& config);
// JSON values equal as the theme's pages see them: objects in any key order, numbers only of the
// same kind (1 and 1.0 differ), none equal only to none.
bool same_theme(const std::optional<json::Value>& a, const std::optional<json::Value>& b);

// The tray to hand over to: tray.json's `tray` when the file names another version than `version`
// and that path is an existing file which is not the running program `self` (same device and
// inode), so that a replacement that failed to take over cannot start a loop of starts.
std::optional<std::filesystem::path> replacement_tray(const std::filesystem::path& config, std::string_view version,
                                                      const std::filesystem::path& self);

}  // namespace qv::tray
