/*
 * Gathers the agent settings, the shared host's answer and the live sessions into one snapshot,
 * then turns it into the texts the tray shows. agents_snapshot does the reading; status_lines
 * combines its result with the current cortex, going to disk only to resolve the two folders it
 * compares, and to_json, serving_line and tooltip format the record it returns. Reading and
 * comparing the theme and choosing a replacement tray stand apart from that path. Nothing is kept
 * between calls, so the caller holds the snapshot or record.
 */
#include "tray/status.h"

#include <sys/stat.h>

#include <algorithm>

#include "agents/host/client.h"
#include "agents/host/endpoint.h"
#include "agents/state/agent_settings.h"
#include "agents/state/json_file.h"
#include "agents/state/launch.h"
#include "base/unicode.h"
#include "mcp/json_writer.h"

namespace qv::tray {

namespace fs = std::filesystem;

namespace {

// Being switched off is decided before the cortex is looked at, so disabled settings that name a
// folder still give off. Missing or unusable settings and a blank folder give no_cortex. Trimming
// serves only the blank test: the folder is returned as written.
AgentsState read_agents(const std::optional<fs::path>& config) {
  if (!config) return {};
  auto settings = settings::load_agent_settings(*config);
  if (!settings || !*settings) return {};
  const auto& s = **settings;
  if (!s.enabled) return {AgentsState::Kind::off, {}};
  if (!s.cortex || unicode::trim(*s.cortex).empty()) return {};
  return {AgentsState::Kind::cortex, *s.cortex};
}

// The path as the comparison sees it: canonical when it can be made so, else as written.
fs::path comparable(const fs::path& path) {
  // With the error code a missing folder does not throw; its path is then compared as text, so a
  // deleted folder can still match itself.
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

// Component by component; separators and "." components do not count.
bool same_components(const fs::path& a, const fs::path& b) {
  auto parts = [](const fs::path& p) {
    std::vector<std::string> out;
    for (const auto& part : p) {
      const auto& text = part.native();
      if (text.empty() || text == "." || text == "/") continue;
      out.push_back(text);
    }
    // The loop drops the root, so it is put back for absolute paths; otherwise "/a/b" would equal
    // "a/b". Both "/a//b/./" and "/a/b" give "/", "a", "b". A ".." stays a component of its own.
    if (p.is_absolute()) out.insert(out.begin(), "/");
    return out;
  };
  return parts(a) == parts(b);
}

bool same_inode(const fs::path& a, const fs::path& b) {
  struct stat sa{}, sb{};
  // stat follows links, so a link to a program counts as that program. A path that stat fails on
  // matches nothing.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

AgentsSnapshot agents_snapshot(const std::optional<fs::path>& data, const std::optional<fs::path>& config) {
  AgentsSnapshot out;
  out.agents = read_agents(config);
  if (!data) return out;
  if (auto endpoint = host::read_endpoint(*data)) {
    // The address and `down` change together, and only once the probe succeeds; an endpoint file
    // alone does not count as a running host.
    if (auto port = host::endpoint_port(*endpoint); port && host::probe(*endpoint)) {
      out.address = "localhost:" + std::to_string(*port);
      out.down = false;
    }
  }
  // Sessions are listed whether or not the host answered, so a record can say "Not running" and
  // still name clients.
  out.sessions = presence::live_sessions(*data / "run");
  std::stable_sort(out.sessions.begin(), out.sessions.end(),
                   [](const presence::Presence& a, const presence::Presence& b) { return a.pid < b.pid; });
  return out;
}

std::vector<ClientCount> client_counts(const std::vector<presence::Presence>& sessions) {
  std::vector<ClientCount> out;
  for (const auto& session : sessions) {
    // Searching the result itself keeps the order of first appearance: codex, claude-code, codex
    // gives codex 2, then claude-code 1.
    auto found = std::find_if(out.begin(), out.end(), [&](const ClientCount& c) { return c.client == session.client; });
    if (found != out.end()) {
      ++found->count;
    } else {
      out.push_back({session.client, 1});
    }
  }
  return out;
}

json::Value to_json(const TrayStatus& status) {
  json::Value v = json::Value::object();
  v["name"] = status.name;
  v["path"] = status.path;
  v["agents"] = status.agents;
  v["serving"] = status.serving;
  v["sessions"] = status.sessions;
  v["kind"] = status.kind;
  v["address"] = json::or_null(status.address);
  v["count"] = status.count;
  return v;
}

TrayStatus status_lines(const AgentsSnapshot& snapshot, const fs::path& current) {
  TrayStatus out;
  out.name = current.empty() ? std::string() : cortex_name(current);
  out.path = current.string();
  switch (snapshot.agents.kind) {
    case AgentsState::Kind::off: out.agents = "Agents are off"; break;
    case AgentsState::Kind::no_cortex: out.agents = "No cortex chosen for agents"; break;
    case AgentsState::Kind::cortex: {
      const fs::path chosen(snapshot.agents.cortex);
      // Both sides are resolved first, so a cortex chosen through a symbolic link still counts as
      // this one.
      out.agents = same_components(comparable(chosen), comparable(current))
                       ? "Agents use this cortex"
                       : "Agents use another cortex: " + cortex_name(chosen);
      break;
    }
  }
  out.serving = snapshot.down ? "Not running" : "Running";
  out.kind = snapshot.down ? "none" : "running";
  out.address = snapshot.address;
  std::string sessions;
  // One codex session followed by two of claude-code gives "codex, Claude Code ×2" and a count of
  // 3.
  for (const auto& [client, count] : client_counts(snapshot.sessions)) {
    if (!sessions.empty()) sessions += ", ";
    sessions += client_label(client);
    if (count > 1) sessions += " \u00d7" + std::to_string(count);
    out.count += count;
  }
  out.sessions = out.count == 0 ? "None" : sessions;
  return out;
}

std::string serving_line(const TrayStatus& status) {
  if (status.address) return *status.address + " (" + status.serving + ")";
  return status.serving;
}

std::string tooltip(const TrayStatus& status) {
  return "Quillvane \u00b7 " + status.name + "\nMCP server: " + serving_line(status) + "\nConnected: " + status.sessions;
}

std::string cortex_name(const fs::path& path) {
  // A trailing separator leaves the file name empty, so "/notes/" is shown whole while "/notes"
  // becomes "notes".
  const auto last = path.filename().native();
  if (last.empty() || last == "..") return path.string();
  return last;
}

std::string client_label(std::string_view client) {
  if (client == "claude-code") return "Claude Code";
  if (client == "ask") return "Ask";
  return std::string(client);
}

std::optional<json::Value> read_theme(const fs::path& config) {
  auto value = lib::read_json<json::Value>({config / "theme.json", false});
  if (!value || !*value) return std::nullopt;
  return std::move(**value);
}

namespace {

bool same_value(const json::Value& a, const json::Value& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // With equal sizes and unique keys, finding each key of `a` in `b` is enough; `b` has no room
    // for an extra one.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      auto other = b.find(key);
      if (other == b.end() || !same_value(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_value(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

bool same_theme(const std::optional<json::Value>& a, const std::optional<json::Value>& b) {
  if (!a || !b) return !a && !b;
  return same_value(*a, *b);
}

std::optional<fs::path> replacement_tray(const fs::path& config, std::string_view version, const fs::path& self) {
  auto launch = lib::read_launch(config);
  if (!launch || launch->version == version) return std::nullopt;
  std::error_code ec;
  // A path that is missing or can't be examined gives false here instead of throwing, and the
  // running tray stays.
  if (!fs::is_regular_file(launch->tray, ec)) return std::nullopt;
  if (same_inode(launch->tray, self)) return std::nullopt;
  return launch->tray;
}

}  // namespace qv::tray
