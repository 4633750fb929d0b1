// The shared host's HTTP service on 127.0.0.1: start, announcement in server.json, and stop.
// The service runs on its own threads (two for connections, a pool for blocking work, all named
// "quillvane-host"), so the caller's thread stays free for its idle and hand-over loop.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agents/host/activity.h"
#include "agents/host/endpoint.h"
#include "agents/host/engine.h"
#include "agents/host/shutdown_signal.h"

namespace qv::host {

// The running host, held by the host command. Dropping it is the shutdown: the service stops
// accepting and closes its connections, and server.json is deleted only while it still holds
// this host's token (a newer host's file stays).
class RunningHost {
 public:
  RunningHost(RunningHost&&) noexcept;
  RunningHost& operator=(RunningHost&&) noexcept;
  ~RunningHost();

  const Endpoint& endpoint() const;
  // The server.json this host wrote; none when it was started without a folder.
  const std::optional<std::filesystem::path>& endpoint_file() const;
  ShutdownSignal shutdown_signal() const;
  const std::shared_ptr<Activity>& activity() const;

  struct Impl;

 private:
  friend std::expected<RunningHost, std::string> start(const std::optional<std::filesystem::path>&,
                                                       EngineOpener, std::optional<std::string>);
  explicit RunningHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Binds 127.0.0.1 on a port the system picks, makes a fresh token, starts serving and then, when
// `folder` is given, writes server.json there (0600, the folder made 0700 when missing), so a
// client that reads the file can connect at once. `opener` opens the engine of a cortex on first
// use; `by` goes into server.json. Errors: "binding the MCP server to 127.0.0.1: <reason>", or
// the FileError text of the write ("couldn't write <path>: <reason>").
//
// Should accepting connections fail for good later, the host shuts itself down and removes its
// own server.json, so clients start a new one instead of finding a deaf host.
std::expected<RunningHost, std::string> start(const std::optional<std::filesystem::path>& folder,
                                              EngineOpener opener, std::optional<std::string> by);

// None while a request is in flight; otherwise the time since the last request ended.
std::optional<Activity::Clock::duration> idle_for(const RunningHost& host);

}  // namespace qv::host
