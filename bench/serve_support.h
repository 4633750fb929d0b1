// What the benchmarks that drive real `mcp serve` processes share: the environment of a session
// (and of the host it starts) kept to folders of its own, and stopping that host afterwards.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "agents/host/endpoint.h"

namespace qv::bench {

// Everything of its own below `work`, `data` its data folder; no model, no release check, a host
// that leaves 30 s after its last session.
inline std::map<std::string, std::optional<std::string>> serve_env(const std::filesystem::path& work,
                                                                   const std::filesystem::path& data) {
  return {{"HOME", (work / "home").string()},
          {"XDG_CONFIG_HOME", (work / "xdg/config").string()},
          {"XDG_DATA_HOME", (work / "xdg/data").string()},
          {"XDG_CACHE_HOME", (work / "xdg/cache").string()},
          {"XDG_STATE_HOME", (work / "xdg/state").string()},
          {"XDG_RUNTIME_DIR", std::nullopt},
          {"QUILLVANE_CONFIG_DIR", (work / "config").string()},
          {"QUILLVANE_DATA_DIR", data.string()},
          {"QUILLVANE_CORTEX", std::nullopt},
          {"QUILLVANE_EMBEDDINGS", "off"},
          {"QUILLVANE_NO_UPDATE_CHECK", "1"},
          {"QUILLVANE_HOST_IDLE_AFTER", "30"}};
}

// Whether `pid` runs: a process ended but not reaped (nobody may reap a detached host here) is
// no longer running.
inline bool running(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'Z';
}

// Stops the host a session started: the normal way (SIGTERM), waiting up to 10 s for it to take
// its server.json away and end (a host that still runs holds the host lock, and its cortex's
// index, from the next).
inline void stop_host(const std::filesystem::path& data) {
  auto endpoint = host::read_endpoint(data);
  if (!endpoint) return;
  const auto pid = static_cast<pid_t>(endpoint->pid);
  ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((std::filesystem::exists(data / "server.json") || running(pid)) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace qv::bench
