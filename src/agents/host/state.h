// The running host's shared state: what every connection and request sees. Built once by
// host::start and shared by reference count; its tables only grow while the host runs, and each
// sits behind its own mutex, held around one lookup or insertion and never across a wait.
#pragma once

#include <expected>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "agents/host/activity.h"
#include "agents/host/blocking_pool.h"
#include "agents/host/engine.h"
#include "agents/host/events.h"
#include "agents/host/shutdown_signal.h"

namespace qv::host {

struct HostState {
  std::string auth;  // "Bearer " + the token: the exact authorization value
  EngineOpener opener;
  ShutdownSignal shutdown;
  std::shared_ptr<Activity> activity;
  // The threads for file and index work. The service owns them and outlives every request; a
  // request waiting for a job is held by the pool's queue, so an owning pointer here would keep
  // the state, the pool and the waiting requests alive for one another.
  BlockingPool* blocking = nullptr;

  // Keys are canonical cortex paths, so two spellings of one folder share one engine and one
  // change channel.
  struct EngineSlot {
    std::shared_ptr<Engine> engine;        // set once opened
    std::shared_future<Opened> opening;    // valid while an opening runs
  };
  std::mutex engines_mutex;
  std::map<std::filesystem::path, EngineSlot> engines;

  std::mutex channels_mutex;
  std::map<std::filesystem::path, std::shared_ptr<ChangeChannel>> channels;

  // Keyed by the cortex path as decoded from the request's header, and the agent name: a
  // session's requests find their service without touching the file system.
  std::mutex mcp_mutex;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<McpService>> mcp_services;
};

}  // namespace qv::host
