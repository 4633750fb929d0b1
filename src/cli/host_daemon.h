// `quillvane mcp host`: the machine's one shared host. Decides whether this process may become
// the host (another current host answering, or host.lock held, means no), starts the loopback
// server with one engine per cortex, announces it in server.json, and then watches from the main
// thread every 2 s until it must leave: a newer host replaced server.json, nobody used it for the
// idle limit (while no session passes its calls through it), or SIGTERM/SIGINT arrived.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "cli/error_output.h"
#include "platform/file_lock.h"

namespace qv::daemon {

inline constexpr std::uint64_t kDefaultIdleAfter = 600;  // seconds

// The idle limit in whole seconds: `flag` when given; else `env` (QUILLVANE_HOST_IDLE_AFTER) when
// it is a whole unsigned decimal number (an optional leading "+", nothing else, fitting 64 bits);
// else 600. A malformed variable is ignored without a message.
std::uint64_t idle_limit(std::optional<std::uint64_t> flag, std::optional<std::string_view> env);

// Takes host.lock in `data_dir`, trying every 100 ms for `wait` (zero: one try). None when
// another host keeps it busy. Error: "locking host.lock" caused by the system's reason.
std::expected<std::optional<lib::FileLock>, cli::Failure> lock_host(const std::filesystem::path& data_dir,
                                                                    std::chrono::seconds wait);

// Work that runs beside the host for its whole life, started once the host serves, given the data
// folder (where such work keeps its state). It must return at once with the thread that does the
// work; the host ends that thread as it leaves, after the server and the lock, within the time
// leaving may take. The hourly release check plugs in as `start_update_check`; unset, nothing is
// started.
struct HostHooks {
  std::function<std::jthread(const std::filesystem::path& data_dir)> start_update_check;
};

struct HostOptions {
  std::optional<std::uint64_t> idle_after;  // the flag's value, see idle_limit
  // A cortex to open as soon as the host serves, so that its first sync runs while the session
  // that started the host is still on its way; relative to the working folder.
  std::optional<std::filesystem::path> cortex;
};

// Runs the host until it leaves. Success when it leaves normally and when it declines to start
// because another host runs; a failure when it cannot start or when taking the lock fails later.
cli::Outcome host_main(const HostOptions& options, const HostHooks& hooks = {});

}  // namespace qv::daemon
