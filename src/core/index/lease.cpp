/*
 * Keeps a lease as JSON text in one row of the meta table and decides who may take it. A read goes
 * from the row through parse_lease to a Lease, and unreadable text ends as nullopt, which
 * acquire_lease treats as free and release_lease_row leaves in place. Both of them read and change
 * the row within one immediate transaction, so no other connection can write between the check and
 * the change.
 */
#include "core/index/lease.h"

#include <nlohmann/json.hpp>
#include <set>

#include "core/cortex.h"
#include "core/index/index.h"

namespace qv::index {

namespace {

constexpr std::string_view kKey = "embed_lease";

std::optional<std::uint32_t> read_pid(const nlohmann::json& v) {
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= UINT32_MAX) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  // A number too big for the first test comes here too, since nlohmann counts unsigned values as
  // integers: 4294967296 is above UINT32_MAX and is refused, where a bare cast would turn it into
  // pid 0.
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(v.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::int64_t> read_heartbeat(const nlohmann::json& v) {
  // nlohmann keeps non-negative integers as unsigned; beyond INT64_MAX they do not fit.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  // Only negative numbers get this far as integers; a float such as 1.5 reads as none.
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<Lease> from_values(const nlohmann::json& pid, const nlohmann::json& holder, const nlohmann::json& heartbeat) {
  auto p = read_pid(pid);
  auto h = read_heartbeat(heartbeat);
  if (!p || !h || !holder.is_string()) return std::nullopt;
  return Lease{*p, holder.get<std::string>(), *h};
}

// now − heartbeat > stale, computed without overflow: when the true difference does not fit in
// 64 bits, its sign alone decides.
bool is_stale(std::int64_t now_ms, std::int64_t heartbeat, std::chrono::milliseconds stale_age) {
  std::int64_t age = 0;
  // With now 5 and heartbeat INT64_MIN the subtraction overflows; 5 is the larger, so the lease is
  // stale.
  if (__builtin_sub_overflow(now_ms, heartbeat, &age)) return now_ms > heartbeat;
  return age > stale_age.count();
}

// Opens no transaction itself: a caller that acts on the answer must already be in one.
Result<std::optional<Lease>> read_row(Index& index) {
  auto st = QV_TRY(index.db().prepare_cached("SELECT value FROM meta WHERE key = ?1"));
  QV_TRY_VOID(st.bind(kKey));
  if (!QV_TRY(st.step())) return std::optional<Lease>();
  if (st.is_null(0)) return std::optional<Lease>();
  auto text = st.get<std::string>(0);
  if (!text) return std::optional<Lease>();  // a blob or text that is not UTF-8: unreadable
  return parse_lease(*text);
}

}  // namespace

Result<std::string> lease_json(const Lease& lease) {
  // The ordered type writes the keys as inserted; plain nlohmann::json would sort them, heartbeat
  // first.
  nlohmann::ordered_json j;
  j["pid"] = lease.pid;
  j["holder"] = lease.holder;
  j["heartbeat"] = lease.heartbeat;
  try {
    return j.dump();
  } catch (const nlohmann::json::exception& e) {
    return fail(CoreError::invalid(e.what()));
  }
}

std::optional<Lease> parse_lease(std::string_view text) {
  bool repeated = false;
  std::set<std::string> keys;
  // Top-level keys are collected while parsing: a repeated one makes the text unreadable (the
  // parser alone would keep the last value silently).
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Depth 1 is the outermost object, so {"pid":1,"pid":2} sets the flag while a key repeated
    // inside a nested value does not.
    if (depth == 1 && event == nlohmann::json::parse_event_t::key && !keys.insert(parsed.get<std::string>()).second) {
      repeated = true;
    }
    return true;
  };
  // The last argument turns exceptions off: bad text gives a discarded value, tested before
  // anything else looks at j.
  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end(), watch, false);
  if (j.is_discarded() || repeated) return std::nullopt;
  if (j.is_array()) {
    if (j.size() != 3) return std::nullopt;
    return from_values(j[0], j[1], j[2]);
  }
  if (!j.is_object() || !j.contains("pid") || !j.contains("holder") || !j.contains("heartbeat")) return std::nullopt;
  return from_values(j["pid"], j["holder"], j["heartbeat"]);
}

Result<std::optional<Lease>> read_lease(Index& index) { return read_row(index); }

Result<bool> acquire_lease(Index& index, std::string_view holder, std::uint32_t pid, std::int64_t now_ms,
                           std::chrono::milliseconds stale_age) {
  // Immediate mode takes the write lock before the read; a deferred transaction would take it only
  // at the INSERT, after the decision.
  auto tx = QV_TRY(Transaction::begin(index, Transaction::Mode::immediate));
  auto current = QV_TRY(read_row(index));
  // The holder renews its own lease even when it has gone stale.
  bool take = !current || current->holder == holder || is_stale(now_ms, current->heartbeat, stale_age);
  if (!take) return false;  // the guard rolls back
  const std::string json = QV_TRY(lease_json(Lease{pid, std::string(holder), now_ms}));
  QV_TRY(index.db().execute_cached("INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)", kKey, json));
  QV_TRY_VOID(tx.commit());
  return true;
}

Status release_lease_row(Index& index, std::string_view holder) {
  auto tx = QV_TRY(Transaction::begin(index, Transaction::Mode::immediate));
  auto current = QV_TRY(read_row(index));
  // Finding nothing to delete counts as success.
  if (!current || current->holder != holder) return {};  // the guard rolls back
  QV_TRY(index.db().execute_cached("DELETE FROM meta WHERE key = ?1", kKey));
  return tx.commit();
}

void release_lease(Cortex& cortex) {
  if (!cortex.holds_lease() || !cortex.has_index()) return;
  // Held in a local so that the lock lasts until the delete is done.
  auto index = cortex.lock_index();
  (void)release_lease_row(*index, cortex.lease_holder_id());
}

}  // namespace qv::index
