// Engine start-up: one open cortex ready to serve. Opening makes the cortex layout, opens and
// migrates the index, resets embeddings of another model, opens the usage log and assembles the
// `Cortex`; a debounced watcher keeps the index in step with edits made outside the system, and
// the first sync with the files runs in the background (FirstSync), so that an engine serves at
// once whatever the cortex's size. The shared host keeps one engine per cortex for its whole life
// (EngineOpener); an in-process `mcp serve` session owns one of its own (LocalEngine).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/error_output.h"
#include "core/cortex.h"
#include "core/first_sync.h"
#include "platform/watcher.h"

namespace qv::presence {
class PresenceGuard;
}

namespace qv::daemon {

// How the watcher brings the index in step with the files: a full sync, and the re-read of
// cortex-relative note paths, which returns those it brought in step, in their order. Both take
// the index lock themselves and may run on any thread.
struct Syncer {
  std::function<Status(Cortex&)> full;
  std::function<std::vector<std::string>(Cortex&, std::span<const std::string>)> notes;
};
// The core's own sync.
Syncer core_syncer();

// Publishes one change event with cortex-relative paths ("/" between components); no paths:
// anything may have changed.
using ChangePublisher = std::function<void(const std::vector<std::string>&)>;

// Opens the cortex at `path` (created with its layout when missing; see Cortex::open) with the
// shared embedder (may be null), without its first sync. Errors: "opening cortex <path>" caused by
// the failing step's error. A usage log that cannot be opened is only a warning on standard error.
std::expected<std::shared_ptr<Cortex>, cli::Failure> open_cortex(const std::filesystem::path& path,
                                                                 std::shared_ptr<embed::Embedder> embedder);

// The paths of one debounced batch worth keeping, in batch order, after bringing the index in
// step: notes (".md") are re-read together, a few transactions for the whole batch (a note that
// fails is dropped); assets are kept as they are; a folder, or a path that vanished, is kept and
// makes the batch end with one full sync; hidden paths (any component starting with ".") and
// other files are skipped. A lost event queue runs one full sync and reports nothing, since no
// path is known.
std::vector<std::string> on_change_batch(Cortex& cortex, const platform::WatchBatch& batch,
                                         const Syncer& syncer);

// Watches the cortex root recursively with a 300 ms debounce, handing each batch to
// on_change_batch and the kept paths to `publish` (when set and not empty). A watcher that cannot
// start is a warning on standard error ("quillvane: file watcher unavailable: ..."), and the
// engine goes on without one.
std::unique_ptr<platform::Watcher> watch_cortex(std::shared_ptr<Cortex> cortex, ChangePublisher publish,
                                                Syncer syncer);

// The in-process engine of one `mcp serve` session. Dropping it stops the first sync (should it
// still run) and the watcher first.
struct LocalEngine {
  std::string agent;
  std::shared_ptr<Cortex> cortex;
  std::shared_ptr<presence::PresenceGuard> presence;
  std::unique_ptr<platform::Watcher> watcher;
  std::unique_ptr<FirstSync> first_sync;
};

// Opens the engine of a serve session, with its embedding worker and watcher, and starts its first
// sync; blocking, but never for the sync. Errors as open_cortex.
std::expected<LocalEngine, cli::Failure> open_local(const std::filesystem::path& path, std::string agent,
                                                    std::shared_ptr<presence::PresenceGuard> presence,
                                                    std::shared_ptr<embed::Embedder> embedder,
                                                    const Syncer& syncer = core_syncer());

// The host's engines, one per canonical cortex path, kept until the host ends, each with its first
// sync started. Openings are serialised; a failed opening stores nothing, so the next request
// tries again. Thread-safe.
class EngineOpener {
 public:
  EngineOpener(std::shared_ptr<embed::Embedder> embedder, Syncer syncer = core_syncer());

  std::expected<std::shared_ptr<Cortex>, cli::Failure> open(const std::filesystem::path& path,
                                                            ChangePublisher publish);

  // Gives back the cached pages of every open engine's index that no call holds now, and then
  // the allocator's free pages; skips the engines while one is being opened. Never waits.
  void release_memory();

 private:
  struct Engine {
    std::shared_ptr<Cortex> cortex;
    std::unique_ptr<platform::Watcher> watcher;
    std::unique_ptr<FirstSync> first_sync;
  };
  std::shared_ptr<embed::Embedder> embedder_;
  Syncer syncer_;
  std::mutex mutex_;
  std::map<std::string, Engine> engines_;
};

}  // namespace qv::daemon
