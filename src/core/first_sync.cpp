#include "core/first_sync.h"

#include <stop_token>

#include "base/notice.h"
#include "core/cortex.h"
#include "core/index/sync.h"
#include "core/note/path_text.h"
#include "core/sqlite.h"
#include "platform/memory.h"
#include "platform/thread_name.h"

namespace qv {

namespace {

// The pause before a sync that found the index locked starts over (it has waited out the busy
// timeout already): enough that a failure that comes at once does not spin.
constexpr auto kRetryPause = std::chrono::milliseconds(200);

}  // namespace

std::optional<SyncCount> SyncGate::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  ended_.wait_for(lock, limit, [&] { return !running_; });
  return running_;
}

void SyncGate::set(std::optional<SyncCount> running) {
  {
    std::lock_guard lock(mutex_);
    running_ = running;
  }
  if (!running) ended_.notify_all();
}

FirstSync::FirstSync(std::shared_ptr<Cortex> cortex, std::function<void()> changed) : cortex_(std::move(cortex)) {
  SyncGate& gate = cortex_->first_sync();
  gate.set(SyncCount{});
  thread_ = std::jthread([cortex = cortex_.get(), &gate, changed = std::move(changed)](std::stop_token stop) {
    platform::set_thread_name("quillvane-sync");
    auto changes = [&] { return cortex->lock_index()->db().total_changes(); };
    const std::int64_t before = changes();
    const SyncProgress progress = [&](std::size_t done, std::size_t total) {
      gate.set(SyncCount{done, total});
      return !stop.stop_requested();
    };
    std::mutex mutex;
    std::condition_variable_any pause;
    for (;;) {
      auto synced = cortex->sync_or_hold_back(progress);
      if (synced || stop.stop_requested()) break;
      if (!sqlite::is_busy(synced.error())) {
        qv::notice("couldn't index " + core::path_text(cortex->root()) + ": " + synced.error().message() +
                   "; serving what its index holds");
        break;
      }
      std::unique_lock lock(mutex);
      pause.wait_for(lock, stop, kRetryPause, [] { return false; });
    }
    gate.set(std::nullopt);
    if (changes() == before) return;
    // A first sync that indexed a cortex allocated and freed far more than serving it needs, and
    // the searches that waited for it would otherwise keep the process that large.
    cortex->release_index_memory();
    platform::give_back_free_memory();
    if (changed) changed();
  });
}

FirstSync::~FirstSync() = default;  // the thread is asked to stop, then joined

}  // namespace qv
