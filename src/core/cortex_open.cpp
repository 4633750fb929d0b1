// Opening a cortex: the pieces of the engine tied together in a fixed order. Release is the
// Cortex destructor (cortex.cpp).
#include <cstdio>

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
  QV_TRY_VOID(sync(*cortex));
  return cortex;
}

Result<std::shared_ptr<Cortex>> Cortex::open_unsynced(const std::filesystem::path& path,
                                                      std::shared_ptr<embed::Embedder> embedder) {
  const auto root = QV_TRY(core::init_cortex(path));
  const auto state = core::state_dir(root);
  auto index = QV_TRY(index::open_writable(state / "index.sqlite"));
  // Vectors of another model would rank against this model's queries: throw them away first.
  if (embedder) QV_TRY_VOID(index::reset_embeddings_for_model(index, embedder->model_id()));

  Owned<UsageLog> usage;
  if (auto log = usage::open(state / "usage.sqlite")) {
    usage = own(std::make_unique<UsageLog>(std::move(*log)));
  } else {
    std::fprintf(stderr, "quillvane: usage log unavailable: %s\n", log.error().message().c_str());
  }

  return assemble({root, own(std::make_unique<index::Index>(std::move(index))), std::move(embedder),
                   std::move(usage)});
}

}  // namespace qv
