// The engine follower: one thread ("quillvane-engine") that keeps a host running while the
// application is open and turns the host's change events for the shown cortex into the window
// event "cortex-changed" (the changed paths; [] for lost events, for the end of the cortex's
// first sync, and each time a stream is connected). A cortex switch hands the new root over
// through the follow slot; the thread notices it within a second and reconnects for the new
// cortex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agents/client/client.h"
#include "agents/client/host_start.h"

namespace qv::desktop {

class WindowShell;

// A message of /api/events: the changed paths, or [] for "missed". None for any other line.
std::optional<std::vector<std::string>> read_host_event(std::string_view json);

struct FollowerOptions {
  std::filesystem::path data_dir;                        // where server.json lies
  client::ProgramLookup program;                         // the command-line program, looked up afresh
  std::chrono::milliseconds start_limit{15000};          // the host start-up wait
  std::chrono::milliseconds after_failed_start{5000};
  std::chrono::milliseconds after_lost_stream{1000};
};

class Follower {
 public:
  // Starts the thread for `cortex`. When it cannot be created, says so and follows nothing.
  Follower(WindowShell& shell, const std::filesystem::path& cortex, FollowerOptions options);
  // Stops the thread (the application's own end does not wait for it).
  ~Follower();
  Follower(const Follower&) = delete;
  Follower& operator=(const Follower&) = delete;

  // Follows another cortex from the next connection on.
  void follow_cortex(const std::filesystem::path& cortex);

 private:
  void run();
  // One connection to /api/events; success when the stream ended or the cortex was switched.
  client::Result<void> read_events(const client::Client& client, std::uint64_t generation);
  bool switched(std::uint64_t generation);
  // Waits `d` or until stopped; false when stopped.
  bool pause(std::chrono::milliseconds d);

  WindowShell& shell_;
  FollowerOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::filesystem::path cortex_;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace qv::desktop
