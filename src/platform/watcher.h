// A debounced, recursive file watcher over inotify. It watches a folder and every folder below
// it (new folders as they appear), gathers changes into batches that are handed over once the
// folder has been quiet for the debounce interval, and reports a lost kernel queue as its own
// kind of batch so the owner can fall back to a full re-scan.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

namespace qv::platform {

struct WatchBatch {
  // Paths that were created, written, removed or moved, each once, in the order first seen.
  // A new folder is reported as the folder itself: files made in it before its watch was in
  // place are not reported one by one.
  std::vector<std::filesystem::path> paths;
  // The kernel's event queue overflowed: anything below the root may have changed.
  bool overflow = false;
};

class Watcher {
 public:
  using Handler = std::function<void(WatchBatch)>;

  // Starts watching `root` (which must be a folder) on a thread of its own, "quillvane-watch".
  // A batch is handed to `handler`, on that thread, once `debounce` has passed without a new
  // event, or at the latest ten intervals after its first event, so a steady stream of writes
  // is still reported. Errors: the root cannot be watched.
  static std::expected<std::unique_ptr<Watcher>, std::error_code> start(
      const std::filesystem::path& root, std::chrono::milliseconds debounce, Handler handler);

  // Stops the thread and waits for it; a handler call in progress finishes first. Changes not
  // yet handed over are dropped.
  ~Watcher();

  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

 private:
  struct Impl;
  explicit Watcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::platform
