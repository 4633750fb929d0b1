// The background embedding of one open cortex: a model loader thread, the worker that embeds
// chunks and terms lacking a vector whenever it is woken, and the lease renewer that decides,
// across processes, which engine may embed. Threads are detached and hold only weak references
// to the cortex, so they never keep a closed cortex alive.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "base/error.h"
#include "base/wake.h"
#include "core/embed/embedder.h"

namespace qv {
class Cortex;
}

namespace qv::embed {

inline constexpr std::chrono::milliseconds kLeaseRenewInterval = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kLeaseStaleAge = std::chrono::seconds(180);
inline constexpr std::size_t kChunkBatch = 64;
inline constexpr std::size_t kTermBatch = 64;
// How often a worker whose pass failed for want of the model asks whether it has come.
inline constexpr std::chrono::milliseconds kModelRecheck = std::chrono::seconds(2);

// spawn_embedder with the renew interval of 60 s and the stale age of 180 s; called once per
// opened cortex by the engine start-up.
void start_embedder(const std::shared_ptr<Cortex>& cortex);
// Without an embedder nothing starts. Otherwise: the "quillvane-model" thread, then (unless the
// cortex's folder can't be written) the wake-up channel and the "quillvane-embed" worker, the
// sender stored in the cortex, one renewal now, then the "quillvane-lease" renewer.
void spawn_embedder(const std::shared_ptr<Cortex>& cortex, std::chrono::milliseconds renew_interval,
                    std::chrono::milliseconds stale_age);
// Takes or renews the lease and sets the cortex's holds-the-lease flag from the answer; wakes the
// worker while the lease is held. A failure is printed and leaves the flag as it was.
void renew_lease(Cortex& cortex, std::chrono::milliseconds stale_age);

// One embedding pass: prunes orphaned vectors, embeds the chunks lacking a vector in sweeps of
// kChunkBatch, then the terms lacking one in slices of kTermBatch. Returns the chunk vectors
// stored. The index lock is held around each index call only, never while the model runs; a
// vector is stored only while its chunk still has the content it was computed from.
Result<std::size_t> embed_pending(Cortex& cortex);
// embed_pending with its notice: a failure is printed once per change of state (the same
// failure of every later pass is not repeated); a success clears the state. True on success.
bool run_pass(Cortex& cortex);

// Thread bodies.
void load_model(std::shared_ptr<Embedder> embedder);
void worker(core::WakeReceiver receiver, std::weak_ptr<Cortex> cortex);
void lease_renewer(std::weak_ptr<Cortex> cortex, std::chrono::milliseconds interval,
                   std::chrono::milliseconds stale_age);

}  // namespace qv::embed
