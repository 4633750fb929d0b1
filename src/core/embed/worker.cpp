#include "core/embed/worker.h"

#include <fmt/format.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/cortex.h"
#include "core/index/index.h"
#include "core/index/lease.h"
#include "core/index/schema.h"
#include "core/index/vector_keys.h"
#include "core/index/vector_store.h"
#include "platform/thread_name.h"

namespace qv::embed {

namespace {

// Prints one notice per change of state: a missing model fails the loader and then every pass
// with the same reason, and that should read as one line, not one a minute.
class StateNotice {
 public:
  void failed(std::string_view what, const std::string& reason) {
    std::lock_guard lock(mutex_);
    if (last_ == reason) return;
    last_ = reason;
    fmt::print(stderr, "quillvane: {}{}\n", what, reason);
    std::fflush(stderr);
  }
  void cleared() {
    std::lock_guard lock(mutex_);
    last_.reset();
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> last_;
};

// Never destroyed: the embedding threads are detached and may still report while the process
// exits, after static destructors would have torn the notice down under them.
StateNotice& model_notice() {
  static auto* notice = new StateNotice;
  return *notice;
}

// The text after the notice's own words: an Embedding error's own text (its display form
// would say "embedding failed: " a second time), the display form of any other.
std::string reason(const CoreError& e) { return e.kind() == CoreError::Kind::Embedding ? e.detail() : e.message(); }

std::int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(0, ms.count());
}

Status check_count(std::size_t texts, std::size_t vectors) {
  if (texts == vectors) return {};
  return fail(CoreError::embedding(fmt::format("expected {} vectors, got {}", texts, vectors)));
}

// The content key of a chunk's embedding text (heading path, two line feeds, text); heading
// paths hold no line feeds, so the first pair separates the two.
std::string key_of(std::string_view model, std::string_view embedding_text) {
  auto cut = embedding_text.find("\n\n");
  if (cut == std::string_view::npos) return index::vector_key(model, embedding_text, "");
  return index::vector_key(model, embedding_text.substr(0, cut), embedding_text.substr(cut + 2));
}

// Keeps the vectors whose chunk still carries the key of the text that was embedded: a chunk
// re-indexed while the model ran (its id reused for other content) must not get a vector of
// text it no longer holds.
Result<std::vector<std::pair<std::int64_t, Vector>>> still_current(
    index::Index& index, std::string_view model, const std::vector<std::pair<std::int64_t, std::string>>& rows,
    std::vector<Vector>& vectors) {
  std::vector<std::pair<std::int64_t, Vector>> kept;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto st = QV_TRY(index.db().prepare_cached("SELECT vector_key FROM chunks WHERE chunk_id = ?1"));
    QV_TRY_VOID(st.bind(rows[i].first));
    if (!QV_TRY(st.step())) continue;
    auto key = QV_TRY(st.get<std::optional<std::string>>(0));
    if (key && *key == key_of(model, rows[i].second)) kept.emplace_back(rows[i].first, std::move(vectors[i]));
  }
  return kept;
}

}  // namespace

void start_embedder(const std::shared_ptr<Cortex>& cortex) {
  spawn_embedder(cortex, kLeaseRenewInterval, kLeaseStaleAge);
}

void spawn_embedder(const std::shared_ptr<Cortex>& cortex, std::chrono::milliseconds renew_interval,
                    std::chrono::milliseconds stale_age) {
  if (!cortex->embedder()) return;
  try {
    std::thread([embedder = cortex->embedder()] {
      platform::set_thread_name("quillvane-model");
      load_model(embedder);
    }).detach();
  } catch (const std::system_error&) {
    // The worker loads the model on its first pass instead.
  }
  // An index that can't be written takes no vectors and no lease: the model serves its searches.
  if (cortex->read_only() == Cortex::ReadOnly::folder) return;
  auto [sender, receiver] = core::make_wake_channel();
  try {
    std::thread([receiver = std::move(receiver), weak = std::weak_ptr<Cortex>(cortex)]() mutable {
      platform::set_thread_name("quillvane-embed");
      worker(std::move(receiver), std::move(weak));
    }).detach();
  } catch (const std::system_error&) {
    return;  // no worker: no sender, no lease, no renewer
  }
  cortex->set_wake_sender(std::move(sender));
  renew_lease(*cortex, stale_age);
  try {
    std::thread([weak = std::weak_ptr<Cortex>(cortex), renew_interval, stale_age] {
      platform::set_thread_name("quillvane-lease");
      lease_renewer(weak, renew_interval, stale_age);
    }).detach();
  } catch (const std::system_error&) {
  }
}

void renew_lease(Cortex& cortex, std::chrono::milliseconds stale_age) {
  if (!cortex.has_index()) return;
  Result<bool> held = [&] {
    auto index = cortex.lock_index();
    return index::acquire_lease(*index, cortex.lease_holder_id(), static_cast<std::uint32_t>(::getpid()), now_ms(),
                                stale_age);
  }();
  if (held) {
    cortex.set_holds_lease(*held);
  } else {
    fmt::print(stderr, "quillvane: couldn't renew the embed lease: {}\n", held.error().message());
    std::fflush(stderr);
  }
  if (cortex.holds_lease()) cortex.wake_embedder();
}

Result<std::size_t> embed_pending(Cortex& cortex) {
  const auto& embedder = cortex.embedder();
  if (!embedder || !cortex.has_index()) return std::size_t{0};
  std::string model;
  {
    auto index = cortex.lock_index();
    QV_TRY(index::prune_embeddings(*index));
    model = QV_TRY(index::stored_model_id(index->db())).value_or("");
  }

  std::optional<std::int64_t> cursor;
  std::size_t stored_in_sweep = 0, total = 0;
  for (;;) {
    auto rows = QV_TRY([&] {
      auto index = cortex.lock_index();
      return index::chunks_without_vectors(*index, cursor, kChunkBatch);
    }());
    if (rows.empty()) {
      if (stored_in_sweep == 0) break;
      // Vectors were stored: sweep once more from the start for chunks that came in meanwhile.
      stored_in_sweep = 0;
      cursor.reset();
      continue;
    }
    std::vector<std::string> texts;
    texts.reserve(rows.size());
    for (const auto& row : rows) texts.push_back(row.second);
    auto vectors = QV_TRY(embedder->embed_documents(texts));
    QV_TRY_VOID(check_count(rows.size(), vectors.size()));
    auto index = cortex.lock_index();
    auto kept = QV_TRY(still_current(*index, model, rows, vectors));
    const std::size_t n = QV_TRY(index::store_chunk_vectors(*index, kept));
    stored_in_sweep += n;
    total += n;
    cursor = rows.back().first;
  }

  auto terms = QV_TRY([&] {
    auto index = cortex.lock_index();
    return index::terms_without_vectors(*index);
  }());
  for (std::size_t from = 0; from < terms.size(); from += kTermBatch) {
    std::span<const std::string> slice(terms.data() + from, std::min(kTermBatch, terms.size() - from));
    auto vectors = QV_TRY(embedder->embed_terms(slice));
    QV_TRY_VOID(check_count(slice.size(), vectors.size()));
    std::vector<std::pair<std::string, Vector>> pairs;
    for (std::size_t i = 0; i < slice.size(); ++i) pairs.emplace_back(slice[i], std::move(vectors[i]));
    auto index = cortex.lock_index();
    QV_TRY_VOID(index::store_term_vectors(*index, pairs));
  }
  return total;
}

bool run_pass(Cortex& cortex) {
  auto done = embed_pending(cortex);
  if (done) {
    model_notice().cleared();
  } else {
    model_notice().failed("embedding failed: ", reason(done.error()));
  }
  return done.has_value();
}

void load_model(std::shared_ptr<Embedder> embedder) {
  const std::string text[] = {"load the model"};
  auto done = embedder->embed_documents(text);
  if (done) {
    model_notice().cleared();
  } else {
    model_notice().failed("couldn't load the embedding model: ", reason(done.error()));
  }
}

void worker(core::WakeReceiver receiver, std::weak_ptr<Cortex> weak) {
  using Clock = std::chrono::steady_clock;
  // After a pass failed for want of a loaded model, the worker keeps asking the embedder (a few
  // file checks) whether the model has come, so that a model downloaded while the engine runs
  // turns semantic search on without a restart and without waiting for the next write.
  bool stalled = false;
  Clock::time_point recheck_at{};
  for (;;) {
    auto got = receiver.receive_for(std::chrono::seconds(1));
    if (got == core::WakeReceiver::Received::closed) return;
    if (got == core::WakeReceiver::Received::timeout) {
      if (weak.expired()) return;
      if (!stalled || Clock::now() < recheck_at) continue;
      recheck_at = Clock::now() + kModelRecheck;
      auto cortex = weak.lock();
      if (!cortex) return;
      if (!cortex->holds_lease() || cortex->embedder()->model_state() == Embedder::ModelState::waiting) continue;
    } else {
      receiver.drain();  // a burst of wake-ups leads to one pass
    }
    auto cortex = weak.lock();
    if (!cortex) return;
    if (cortex->holds_lease()) {
      stalled = !run_pass(*cortex) && cortex->embedder()->model_state() != Embedder::ModelState::loaded;
      recheck_at = Clock::now() + kModelRecheck;
    }
  }
}

void lease_renewer(std::weak_ptr<Cortex> weak, std::chrono::milliseconds interval, std::chrono::milliseconds stale_age) {
  // Sleeps in short steps so that a dropped cortex ends the thread promptly instead of up to a
  // whole interval later.
  constexpr auto kStep = std::chrono::milliseconds(100);
  for (;;) {
    auto until = std::chrono::steady_clock::now() + interval;
    while (std::chrono::steady_clock::now() < until) {
      if (weak.expired()) return;
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(kStep, until - std::chrono::steady_clock::now()));
    }
    auto cortex = weak.lock();
    if (!cortex) return;
    renew_lease(*cortex, stale_age);
  }
}

}  // namespace qv::embed
