#include "core/index/compact.h"

#include <cstdint>

#include "core/index/indexing.h"
#include "core/index/wal_checkpoint.h"

namespace qv::index {

namespace {

// Below these the free pages are soon taken again by the notes that come next, and rewriting the
// whole file for them would cost more than it gives.
constexpr std::int64_t kMinFreeBytes = 1 << 20;
constexpr std::int64_t kMinFreeShare = 4;  // one page in four

Result<bool> worth_rewriting(sqlite::Connection& db) {
  const std::int64_t pages = QV_TRY(pragma_number(db, "PRAGMA page_count"));
  const std::int64_t free = QV_TRY(pragma_number(db, "PRAGMA freelist_count"));
  const std::int64_t page_size = QV_TRY(pragma_number(db, "PRAGMA page_size"));
  return free * page_size >= kMinFreeBytes && free * kMinFreeShare >= pages;
}

}  // namespace

void give_back_free_pages(Index& index) {
  auto& db = index.db();
  const auto worth = worth_rewriting(db);
  if (!worth || !*worth) return;
  index.vector_cache.reset();
  index.term_cache.reset();
  index.graph_cache.reset();
  index.allowed_notes.reset();  // the rewrite may number the notes' rows anew
  // The rewritten file reaches the database through the log; the checkpoint that copies it there
  // also cuts the database file to its new size.
  // The full-text index keeps a removed note's entries, marked deleted, until its segments are
  // merged: merged into one, they go. The rewrite of the file then leaves the free pages out. A
  // step that failed (no room for it) leaves what it wrote in the log: that goes back too.
  (void)merge_fts_segments(db);
  (void)db.execute("VACUUM");
  // The last full sync's copy of its log, should it still run, would hold this one off.
  index.log_trim.reset();
  (void)truncate_log(db);
}

}  // namespace qv::index
