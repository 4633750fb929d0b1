// The first full sync of an engine's cortex, run in the background so that a session is served at
// once whatever the cortex's size. Until it has ended, a call that needs the index waits for it a
// while and is then told how far it has come (the cortex's SyncGate).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace qv {

class Cortex;

// How far a first sync has come: the notes it has been through of those it listed (both 0 until
// the listing is done).
struct SyncCount {
  std::size_t done = 0;
  std::size_t total = 0;
};

// Where the first sync of a cortex stands; every Cortex has one. Thread-safe.
class SyncGate {
 public:
  // Waits until no first sync runs, or at most `limit`: none when none runs (any more), else how
  // far the running one has come.
  std::optional<SyncCount> wait(std::chrono::milliseconds limit);

 private:
  friend class FirstSync;
  // A first sync runs and has come this far (a value), or none runs any more.
  void set(std::optional<SyncCount> running);

  std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<SyncCount> running_;
};

// The first sync of one cortex on a thread of its own ("quillvane-sync"). While another process
// keeps the index's write lock past the busy timeout ("database is locked": another engine on the
// same cortex is writing), the sync starts over; any other failure ends it with a notice, and the
// cortex is served from what its index holds. Once it has ended having changed the index, the
// memory it worked in goes back to the system and `changed` is called (on its thread): whoever
// read the index meanwhile read part of it. Dropping
// it stops the sync after the batch it is writing and waits for the thread.
class FirstSync {
 public:
  explicit FirstSync(std::shared_ptr<Cortex> cortex, std::function<void()> changed = {});
  ~FirstSync();
  FirstSync(const FirstSync&) = delete;
  FirstSync& operator=(const FirstSync&) = delete;

 private:
  std::shared_ptr<Cortex> cortex_;
  std::jthread thread_;
};

}  // namespace qv
