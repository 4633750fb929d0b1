// The embed lease: one row of the index's meta table (key "embed_lease") naming the engine that
// may embed this cortex, so that of several processes with the cortex open only one computes
// vectors. Taken and renewed in an immediate transaction; stale when its heartbeat is older than
// the stale age, and then free for any engine to take over.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qv {
class Cortex;
}

namespace qv::index {

class Index;

struct Lease {
  std::uint32_t pid = 0;       // the holder's process, for display only
  std::string holder;          // the holder's id: a fresh ULID per opening of a cortex
  std::int64_t heartbeat = 0;  // Unix milliseconds of the last renewal
  bool operator==(const Lease&) const = default;
};

// Compact JSON: {"pid":N,"holder":"...","heartbeat":N}; Invalid when the holder is not UTF-8.
Result<std::string> lease_json(const Lease& lease);
// Reads an object with the three keys in any order (other keys ignored) or an array of the three
// values in field order; anything else (a missing, repeated or wrongly typed value, trailing
// text) reads as no lease.
std::optional<Lease> parse_lease(std::string_view text);

// The stored lease, or none when the row is absent or unreadable. Errors are Sqlite.
Result<std::optional<Lease>> read_lease(Index& index);
// Takes or renews the lease for `holder`: true when it is ours now, false when another engine
// holds a fresh one. A lease is stale when now − heartbeat is more than `stale_age` (exactly
// equal is still fresh; a heartbeat in the future stays fresh; the difference never overflows).
Result<bool> acquire_lease(Index& index, std::string_view holder, std::uint32_t pid, std::int64_t now_ms,
                           std::chrono::milliseconds stale_age);
// Deletes the row when it names `holder`; any other row (or none, or an unreadable one) stays.
Status release_lease_row(Index& index, std::string_view holder);

// Part of dropping a Cortex: when it holds the lease, takes the index lock and deletes the row if
// it still names this cortex's holder id. Errors are ignored (the row goes stale instead).
void release_lease(Cortex& cortex);

}  // namespace qv::index
