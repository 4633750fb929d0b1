// Engine start-up per cortex.
#include "cli/engine.h"

#include "base/notice.h"
#include "platform/memory.h"
#include "core/embed/worker.h"
#include "core/folders.h"
#include "core/index/sync.h"

namespace qv::daemon {
namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kDebounce{300};

std::unexpected<cli::Failure> opening_failed(const fs::path& path, const CoreError& cause) {
  return std::unexpected(cli::Failure{"opening cortex " + path.string(), {cause.message()}});
}

bool hidden_component(std::string_view rel) {
  std::size_t start = 0;
  while (start <= rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    if (end > start && rel[start] == '.') return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::expected<std::shared_ptr<Cortex>, cli::Failure> open_cortex(const fs::path& path,
                                                                 std::shared_ptr<embed::Embedder> embedder) {
  auto cortex = Cortex::open_unsynced(path, std::move(embedder));
  if (!cortex) return opening_failed(path, cortex.error());
  return std::move(*cortex);
}

std::vector<std::string> on_change_batch(Cortex& cortex, const platform::WatchBatch& batch,
                                         const Syncer& syncer) {
  std::vector<std::string> kept;
  if (batch.overflow) {
    // The kernel dropped events: which files changed is unknown, so look at all of them
    // rather than leave the index behind until the next opening.
    (void)syncer.full(cortex);
    return kept;
  }
  // Each path worth a look, in batch order; the notes among them are synced together.
  struct Seen {
    std::string rel;
    bool note;
  };
  std::vector<Seen> seen;
  std::vector<std::string> notes;
  bool rescan = false;
  for (const fs::path& abs : batch.paths) {
    auto rel = core::relative_path(cortex, abs);
    if (!rel || rel->empty() || hidden_component(*rel)) continue;
    if (rel->ends_with(".md")) {
      notes.push_back(*rel);
      seen.push_back({std::move(*rel), true});
      continue;
    }
    if (rel->starts_with("assets/")) {
      seen.push_back({std::move(*rel), false});
      continue;
    }
    std::error_code ec;
    auto status = fs::status(abs, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) {
      // A folder came, went or moved: the notes below it are easiest found by a full sync, and
      // one finds them for every such folder of the batch.
      rescan = true;
      seen.push_back({std::move(*rel), false});
    }
  }
  // One batch of a branch switch or a sync tool can hold thousands of notes: a transaction per
  // note, each waiting for the index lock behind the searches, would take minutes.
  const std::vector<std::string> synced = notes.empty() ? std::vector<std::string>{} : syncer.notes(cortex, notes);
  if (rescan) (void)syncer.full(cortex);
  // `synced` is in the order of `notes`, which is the batch's.
  auto next = synced.begin();
  for (auto& s : seen) {
    if (s.note) {
      if (next == synced.end() || *next != s.rel) continue;
      ++next;
    }
    kept.push_back(std::move(s.rel));
  }
  return kept;
}

std::unique_ptr<platform::Watcher> watch_cortex(std::shared_ptr<Cortex> cortex, ChangePublisher publish,
                                                Syncer syncer) {
  const fs::path root = cortex->root();
  auto handler = [cortex = std::move(cortex), publish = std::move(publish),
                  syncer = std::move(syncer)](platform::WatchBatch batch) {
    auto kept = on_change_batch(*cortex, batch, syncer);
    if (publish && !kept.empty()) publish(kept);
  };
  auto watcher = platform::Watcher::start(root, kDebounce, std::move(handler));
  if (!watcher) {
    qv::notice("file watcher unavailable: " + CoreError::io(IoError::from_errno(watcher.error().value())).message());
    return nullptr;
  }
  return std::move(*watcher);
}

std::expected<LocalEngine, cli::Failure> open_local(const fs::path& path, std::string agent,
                                                    std::shared_ptr<presence::PresenceGuard> presence,
                                                    std::shared_ptr<embed::Embedder> embedder,
                                                    const Syncer& syncer) {
  auto cortex = open_cortex(path, std::move(embedder));
  if (!cortex) return std::unexpected(std::move(cortex.error()));
  // The embedding worker takes its lease under the index lock, which the first sync holds.
  embed::start_embedder(*cortex);
  // A session's edits are its own: nobody listens for its change events. Watched before the first
  // sync lists the files, so that no edit falls between the two.
  auto watcher = watch_cortex(*cortex, nullptr, syncer);
  auto first_sync = std::make_unique<FirstSync>(*cortex);
  return LocalEngine{std::move(agent), std::move(*cortex), std::move(presence), std::move(watcher),
                     std::move(first_sync)};
}

Syncer core_syncer() {
  return Syncer{[](Cortex& cortex) { return sync(cortex); },
                [](Cortex& cortex, std::span<const std::string> paths) { return sync_paths(cortex, paths); }};
}

EngineOpener::EngineOpener(std::shared_ptr<embed::Embedder> embedder, Syncer syncer)
    : embedder_(std::move(embedder)), syncer_(std::move(syncer)) {}

void EngineOpener::release_memory() {
  if (std::unique_lock lock(mutex_, std::try_to_lock); lock) {
    for (auto& [key, engine] : engines_) engine.cortex->release_index_memory();
  }
  platform::give_back_free_memory();
}

std::expected<std::shared_ptr<Cortex>, cli::Failure> EngineOpener::open(const fs::path& path,
                                                                        ChangePublisher publish) {
  auto canonical = core::display_path(path);
  const fs::path key = canonical ? *canonical : path;
  // One opening at a time, so one cortex is never opened twice.
  std::lock_guard lock(mutex_);
  if (auto it = engines_.find(key.string()); it != engines_.end()) return it->second.cortex;
  auto cortex = open_cortex(key, embedder_);
  if (!cortex) return std::unexpected(std::move(cortex.error()));
  embed::start_embedder(*cortex);
  auto watcher = watch_cortex(*cortex, publish, syncer_);
  // A first sync that indexed notes tells the listeners that anything may have changed: a page
  // that read the cortex while it ran (its graph, its notes) read part of it.
  auto first_sync = std::make_unique<FirstSync>(*cortex, [publish] {
    if (publish) publish({});
  });
  engines_.emplace(key.string(), Engine{*cortex, std::move(watcher), std::move(first_sync)});
  return *cortex;
}

}  // namespace qv::daemon

