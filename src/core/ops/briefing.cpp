/*
 * Fills a Briefing by running its index queries in a row under a single lock, cuts the lists that
 * may run long, and turns the result into JSON. The first query that fails ends the build with its
 * error, so a caller gets a complete briefing or none.
 */
#include "core/ops/briefing.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/cortex.h"
#include "core/index/lookups.h"
#include "core/index/reads.h"

namespace qv {

namespace {

constexpr std::size_t kTags = 30;

template <typename T>
void keep_first(std::vector<T>& items, std::size_t n) {
  // Without the size test, resize would pad a shorter list with empty items.
  if (items.size() > n) items.resize(n);
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Briefing& b) {
  j = nlohmann::ordered_json::object();
  j["facts"] = b.facts;
  j["decisions"] = b.decisions;
  j["recent_memories"] = b.recent_memories;
  j["facts_due"] = b.facts_due;
  j["tags"] = b.tags;
}

Result<Briefing> briefing(Cortex& cortex, std::size_t k) {
  auto index = cortex.lock_index();
  Briefing b;
  b.facts = QV_TRY(index::list_notes(*index, Folder::facts, "valid"));
  keep_first(b.facts, k);
  b.decisions = QV_TRY(index::list_notes(*index, Folder::decisions, "accepted"));
  // The highest number first: byte-wise descending paths.
  std::sort(b.decisions.begin(), b.decisions.end(),
            [](const NoteSummary& x, const NoteSummary& y) { return x.path > y.path; });
  // Cut only after the sort: with k = 2, the paths 0001, 0002, 0003 must leave 0003 and 0002.
  keep_first(b.decisions, k);
  b.recent_memories = QV_TRY(index::recent(*index, Folder::memory, k));
  b.facts_due = QV_TRY(index::list_notes(*index, Folder::facts, "needs-review"));
  b.tags = QV_TRY(index::graph_cached(*index));
  keep_first(b.tags, kTags);
  return b;
}

}  // namespace qv
