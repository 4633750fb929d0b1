// The shared host's HTTP service on 127.0.0.1: start, announcement in server.json, and stop.
// The service runs on its own threads (two for connections, a pool for blocking work, all named
// "quillvane-host"), so the caller's thread stays free for its idle and hand-over loop.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agents/host/activity.h"
#include "agents/host/endpoint.h"
#include "agents/host/engine.h"
#include "agents/host/shutdown_signal.h"

namespace qv::host {

// What connections may hold. Anyone on the machine can connect to the loopback port without the
// token, so nothing a connection holds before it has sent a request may last or grow: a request's
// head has a few seconds, a kept-alive connection waits a while for its next request, and the
// host holds a bounded number of connections. At that bound a new connection takes the place of
// the one that has waited longest for a request; when every connection is busy, it is refused.
struct ConnectionLimits {
  std::size_t most = 1000;                    // connections held at once
  std::chrono::milliseconds head{5000};       // a request's head, from the connection's start or its first byte
  // Longer than curl keeps an unused connection for reuse (118 s), so a client of this program
  // never sends on a connection the host has just closed.
  std::chrono::milliseconds idle{120000};
  // After answering a request whose body was left unread: how long the rest is read and dropped,
  // so closing does not reset the connection before the client has read its answer.
  std::chrono::milliseconds linger{2000};
};

// The limits the host runs with: `most` is 1000, or half the process's descriptors when that is
// less, leaving the rest for the engines' files, watchers and the host's own reads.
ConnectionLimits default_connection_limits();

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

  // Opens the engine of `cortex` (an absolute path) in the background, as the first request that
  // names it would, so that its first sync starts before any session joins. A failed opening
  // stores nothing (the first request tries again and answers its error) and is told to
  // `failed`, on a thread of the host's.
  void open_ahead(const std::string& cortex, std::function<void(const std::string& error)> failed) const;

  struct Impl;

 private:
  friend std::expected<RunningHost, std::string> start(const std::optional<std::filesystem::path>&,
                                                       EngineOpener, std::optional<std::string>, ConnectionLimits);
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
                                              EngineOpener opener, std::optional<std::string> by,
                                              ConnectionLimits limits = default_connection_limits());

// None while a request is in flight; otherwise the time since the last request ended.
std::optional<Activity::Clock::duration> idle_for(const RunningHost& host);

}  // namespace qv::host
