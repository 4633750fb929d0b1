// Opening a cortex: the pieces of the engine tied together in a fixed order. Release is the
// Cortex destructor (cortex.cpp).
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "core/index/sync.h"
#include "core/index/vector_store.h"
#include "core/usage.h"

namespace qv {

Result<std::shared_ptr<Cortex>> Cortex::open(const std::filesystem::path& path,
                                             std::shared_ptr<embed::Embedder> embedder) {
  auto cortex = QV_TRY(open_unsynced(path, std::move(embedder)));
  QV_TRY_VOID(cortex->sync_or_hold_back());
  return cortex;
}

Result<std::shared_ptr<Cortex>> Cortex::open_unsynced(const std::filesystem::path& path,
                                                      std::shared_ptr<embed::Embedder> embedder) {
  const auto root = QV_TRY(core::init_cortex(path));
  const auto state = core::state_dir(root);
  if (::access(state.c_str(), W_OK) != 0) return open_unwritable(root, IoError::last(), std::move(embedder));
  auto index = QV_TRY(index::open_writable(state / "index.sqlite"));
  // Vectors of another model would rank against this model's queries: throw them away first.
  if (embedder) QV_TRY_VOID(index::reset_embeddings_for_model(index, embedder->model_id()));

  Owned<UsageLog> usage;
  if (auto log = usage::open(state / "usage.sqlite")) {
    usage = own(std::make_unique<UsageLog>(std::move(*log)));
  } else {
    std::fprintf(stderr, "quillvane: usage log unavailable: %s\n", log.error().message().c_str());
  }

  auto cortex = assemble({root, own(std::make_unique<index::Index>(std::move(index))), std::move(embedder),
                          std::move(usage)});
  return cortex;
}

Result<std::shared_ptr<Cortex>> Cortex::open_unwritable(const std::filesystem::path& root, const IoError& why,
                                                        std::shared_ptr<embed::Embedder> embedder) {
  const auto state = core::state_dir(root);
  const auto unusable = [&] {
    return fail(CoreError::io(why.kind, fmt::format("{} can't be written: {}", state.string(), why.message)));
  };
  auto index = index::open_read_only(state / "index.sqlite");
  if (!index) return index.error().kind() == CoreError::Kind::IndexTooNew ? fail(index.error()) : unusable();
  if (!index::has_notes_table(*index).value_or(false)) return unusable();
  // Nothing is written: no stored vectors are reset, no sync runs and no call is logged.
  auto cortex = assemble({root, own(std::make_unique<index::Index>(std::move(*index))), std::move(embedder), {}});
  cortex->read_only_ = ReadOnly::folder;
  cortex->read_only_reason_ = why.message;
  fmt::print(stderr, "quillvane: {} can't be written: {}; serving its notes as last indexed, without writes\n",
             root.string(), why.message);
  return cortex;
}

}  // namespace qv
