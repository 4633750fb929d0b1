// The index handle of one cortex: the SQLite connection to `.quillvane/index.sqlite` with its
// pragmas, its statement cache and the in-memory caches that the search and the graph keep
// beside it, plus the four transaction forms that the index operations use.
//
// An Index is used by one thread at a time: the engine keeps its writable Index behind the
// Cortex's index lock, a read-only Index belongs to whoever opened it. Index functions never lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/sqlite.h"

namespace qv::index {

// The newest layout version (PRAGMA user_version) this build reads and writes.
inline constexpr std::uint32_t SUPPORTED_VERSION = 7;
// How long a statement waits for another connection's lock before it fails.
inline constexpr int BUSY_TIMEOUT_MS = 5000;

// Caches declared here and defined by the modules that own them.
struct VectorCache;      // stored chunk vectors (vector store)
struct TermCache;        // stored term vectors (related terms)
struct GraphCacheEntry;  // the note graph and the keys it was built for (graph)
struct AllowedNotes;     // the notes a search filter allows and the keys they were read for (vector search)
struct VectorRanking;    // the lists a vector search scores and ranks chunks in, kept for the next (vector search)
struct WeightCeiling;    // the largest status weight of any note and the keys it was read for (chunk notes)
struct PhraseRows;       // the rows holding each phrase searched and the keys they were read for (best chunks)
struct KeptChunkNotes;   // the notes of the chunks searches kept and the keys they were read for (chunk notes)
class LogTrim;           // the log copied in and cut back after a full sync (wal_checkpoint)

// The index as one connection sees it, for caches kept beside it: another connection's commit
// changes data_version, this connection's own writes its total changes.
struct IndexState {
  std::int64_t data_version = 0;
  std::int64_t changes = 0;
  bool operator==(const IndexState&) const = default;
};

class Index {
 public:
  Index(sqlite::Connection db, bool has_aliases);
  Index(Index&&) noexcept;
  Index& operator=(Index&&) noexcept;
  ~Index();

  sqlite::Connection& db() { return db_; }

  // The `aliases` table exists; false only for a read-only index of an old layout, where the
  // graph skips every alias query.
  bool has_aliases() const { return has_aliases_; }
  // True between the BEGIN and the end of a sync batch: cache upkeep then discards instead of
  // patching (set only by Batch).
  bool in_batch() const { return in_batch_; }

  // PRAGMA data_version: changes when another connection commits to the file.
  Result<std::int64_t> data_version();
  // data_version with the connection's total changes.
  Result<IndexState> state();

  // Caches: absent at open; each is owned by the module named above. The vector and term
  // caches are shared with searches by reference count (copy on write).
  std::shared_ptr<VectorCache> vector_cache;
  std::shared_ptr<TermCache> term_cache;
  std::shared_ptr<GraphCacheEntry> graph_cache;
  std::shared_ptr<const AllowedNotes> allowed_notes;
  std::shared_ptr<VectorRanking> vector_ranking;
  std::shared_ptr<const WeightCeiling> weight_ceiling;
  std::shared_ptr<PhraseRows> phrase_rows;
  std::shared_ptr<const KeptChunkNotes> chunk_notes;
  // The end of the last full sync's checkpointing, on a connection of its own; the index waits
  // for it before it closes.
  std::shared_ptr<LogTrim> log_trim;
  // Read-only connections to the same file, for the parts of a search that run on other threads
  // beside this connection (best chunks): opened when first needed, each used by one part at a time.
  std::vector<sqlite::Connection> readers;

 private:
  friend class Batch;
  sqlite::Connection db_;
  bool has_aliases_ = true;
  bool in_batch_ = false;
};

// Opens (creating when missing) the index for reading and writing: busy timeout 5 s, WAL,
// synchronous NORMAL, a page cache of SERVING_CACHE_KIB, foreign keys, then the migrations. The
// cortex root given to the migrations is the folder above the database's folder when that folder
// is named exactly ".quillvane", else none.
Result<Index> open_writable(const std::filesystem::path& path);
// Sets the pragmas on a fresh connection and migrates it; the step of open_writable.
Result<Index> set_pragmas(sqlite::Connection db, const std::optional<std::filesystem::path>& root);
// Opens an existing index read-only: nothing is created, no pragma is set, nothing migrates;
// a layout newer than SUPPORTED_VERSION is refused with IndexTooNew. An index in a folder that
// can't be written (a read-only file system) and without a log is read as a file that nothing
// changes.
Result<Index> open_read_only(const std::filesystem::path& path);
// A read-only connection to the file of `db` for one of Index::readers: the search's functions,
// the busy timeout and a page cache of READER_CACHE_KIB.
Result<sqlite::Connection> open_reader(const sqlite::Connection& db);

Result<bool> table_exists(sqlite::Connection& db, std::string_view table);
Result<bool> has_notes_table(Index& index);
// The number a pragma that reads one answers ("PRAGMA page_count", ...).
Result<std::int64_t> pragma_number(sqlite::Connection& db, std::string_view pragma);
// PRAGMA user_version; a value outside the unsigned 32-bit range is an error.
Result<std::uint32_t> user_version(sqlite::Connection& db);

// ---- Transactions. Each guard ends its transaction when dropped without success. ----

// A transaction the connection begins on its own: "BEGIN DEFERRED" or "BEGIN IMMEDIATE".
// commit(): "COMMIT"; should it fail and leave the transaction open, "ROLLBACK" runs and the
// COMMIT error is returned. Dropped uncommitted: "ROLLBACK" when still inside a transaction.
class Transaction {
 public:
  enum class Mode { deferred, immediate };
  static Result<Transaction> begin(Index& index, Mode mode);
  static Result<Transaction> begin(sqlite::Connection& db, Mode mode);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status commit();

 private:
  explicit Transaction(sqlite::Connection& db) : db_(&db) {}
  sqlite::Connection* db_;
};

// A sync batch: foreign keys off, "BEGIN IMMEDIATE" (the write lock, waited for) and in_batch
// set; commit() clears the flag, then "COMMIT". Dropped uncommitted: the flag is cleared and
// "ROLLBACK" runs (its failure ignored). Either way foreign keys are on again afterwards.
class Batch {
 public:
  static Result<Batch> begin(Index& index);
  Batch(Batch&& other) noexcept;
  Batch& operator=(Batch&&) = delete;
  ~Batch();
  Status commit();

 private:
  explicit Batch(Index& index) : index_(&index) {}
  Index* index_;
};

// The page cache a connection of open_writable searches with, and the larger one a full sync
// works in: it rewrites far more of the index than searches come back to.
inline constexpr int SERVING_CACHE_KIB = 16000;
inline constexpr int SYNC_CACHE_KIB = 32000;
// A reader's: it reads its share of a few words' hit lists once per search, mostly from the
// system's file cache; four times as much searched no faster and kept the shared host larger.
inline constexpr int READER_CACHE_KIB = 512;

// A full sync's page cache: SYNC_CACHE_KIB while this lives, then SERVING_CACHE_KIB again, and
// the pages beyond it go back to the allocator at once. A failure to set either leaves the cache
// as it was, which only costs time.
class SyncCache {
 public:
  explicit SyncCache(Index& index);
  ~SyncCache();
  SyncCache(const SyncCache&) = delete;
  SyncCache& operator=(const SyncCache&) = delete;

 private:
  Index& index_;
};

// A savepoint: one note's rows change all or nothing, inside a batch or on their own.
// release() keeps the changes; dropped unreleased it rolls back to the savepoint.
class Savepoint {
 public:
  static Result<Savepoint> begin(Index& index);
  Savepoint(Savepoint&& other) noexcept;
  Savepoint& operator=(Savepoint&&) = delete;
  ~Savepoint();
  Status release();

 private:
  explicit Savepoint(sqlite::Connection& db) : db_(&db) {}
  sqlite::Connection* db_;
};

}  // namespace qv::index
