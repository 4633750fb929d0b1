#include "core/index/index.h"

#include "core/index/schema.h"
#include "core/index/fts_functions.h"
#include "core/index/fts_rows.h"
#include "core/index/fts_tokens.h"
#include "core/index/indexing.h"
#include "core/index/note_id_set.h"
#include "core/index/note_problems.h"
#include "core/index/sql_lower.h"

#include <unistd.h>

#include <string>
#include <utility>

#include <fmt/format.h>

namespace qv::index {

namespace {

// Room for every statement of indexing a note (its multi-row inserts come in three sizes each),
// so a batch of notes never prepares one twice.
constexpr std::size_t kStatementCache = 64;

// Whether the index can only be read as a file that nothing changes: its folder can't be written
// (a read-only file system), so SQLite cannot make the log's shared memory beside it and reads
// nothing at all, and there is no log, so the database file holds everything committed.
bool unshareable_without_log(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path.string() + "-wal", ec) || ec) return false;
  return ::access(path.parent_path().c_str(), W_OK) != 0;
}

// The path as an SQLite URI that opens it read-only without locks or a log.
std::string immutable_uri(const std::filesystem::path& path) {
  std::string uri = "file:";
  for (const char c : path.string()) {
    if (c == '%' || c == '?' || c == '#') {
      uri += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

Index::Index(sqlite::Connection db, bool has_aliases) : db_(std::move(db)), has_aliases_(has_aliases) {
  db_.set_cache_capacity(kStatementCache);
}
Index::Index(Index&&) noexcept = default;
Index& Index::operator=(Index&&) noexcept = default;
Index::~Index() {
  readers.clear();
  // Before the connection closes: the trim's connection is then the last, and its copy whole.
  log_trim.reset();
}

Result<std::int64_t> Index::data_version() {
  // Prepared afresh each time: a cached statement would be fine too, but this read must never
  // be served from anything but the live connection state.
  auto st = QV_TRY(db_.prepare("PRAGMA data_version"));
  if (!QV_TRY(st.step())) return fail(CoreError::sqlite("PRAGMA data_version returned no row"));
  return st.get<std::int64_t>(0);
}

Result<IndexState> Index::state() {
  const std::int64_t version = QV_TRY(data_version());
  return IndexState{version, db_.total_changes()};
}

Result<bool> table_exists(sqlite::Connection& db, std::string_view table) {
  auto st = QV_TRY(db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  QV_TRY_VOID(st.bind(table));
  return st.step();
}

Result<bool> has_notes_table(Index& index) { return table_exists(index.db(), "notes"); }

Result<std::int64_t> pragma_number(sqlite::Connection& db, std::string_view pragma) {
  auto st = QV_TRY(db.prepare(pragma));
  if (!QV_TRY(st.step())) return fail(CoreError::sqlite(std::string(pragma) + " returned no row"));
  return st.get<std::int64_t>(0);
}

Result<std::uint32_t> user_version(sqlite::Connection& db) {
  auto st = QV_TRY(db.prepare("PRAGMA user_version"));
  if (!QV_TRY(st.step())) return fail(CoreError::sqlite("PRAGMA user_version returned no row"));
  return st.get<std::uint32_t>(0);
}

namespace {

// Searches come back to the full-text index and the notes table (9 MB and 2 MB on 10,000 notes),
// which stay in a cache of SERVING_CACHE_KIB; the chunk text a snippet reads is read once per hit,
// from the system's file cache. Twice that searched no faster and kept the shared host 16 MB
// larger, but a full sync on one CPU took a third longer in the smaller one.
Status set_page_cache(sqlite::Connection& db, int kib) {
  QV_TRY(db.execute(fmt::format("PRAGMA cache_size = -{}", kib)));
  return {};
}

// The functions every statement on the index may call: its lower(), the test of a filter's note
// ids, the ranking and snippet functions, and the full-text rows' own.
Status register_index_functions(sqlite::Connection& db) {
  QV_TRY_VOID(register_sql_lower(db));
  QV_TRY_VOID(register_note_id_set(db));
  QV_TRY_VOID(register_fts_functions(db));
  return register_fts_rows(db);
}

}  // namespace

Result<Index> set_pragmas(sqlite::Connection db, const std::optional<std::filesystem::path>& root) {
  QV_TRY_VOID(db.set_busy_timeout(BUSY_TIMEOUT_MS));
  // journal_mode answers with a row, so it is stepped rather than executed.
  {
    auto st = QV_TRY(db.prepare("PRAGMA journal_mode = WAL"));
    QV_TRY(st.step());
  }
  QV_TRY(db.execute("PRAGMA synchronous = NORMAL"));
  QV_TRY_VOID(set_page_cache(db, SERVING_CACHE_KIB));
  QV_TRY(db.execute("PRAGMA foreign_keys = ON"));
  QV_TRY_VOID(register_index_functions(db));
  QV_TRY_VOID(replay_prepared_tokens(db));
  QV_TRY_VOID(migrate(db, root));
  QV_TRY_VOID(make_secondary_indexes(db));
  QV_TRY_VOID(refill_held_terms(db, root));
  QV_TRY_VOID(add_note_problems(db));
  return Index(std::move(db), true);
}

Result<Index> open_writable(const std::filesystem::path& path) {
  auto db = QV_TRY(sqlite::Connection::open(path, sqlite::OpenMode::read_write_create));
  std::optional<std::filesystem::path> root;
  const auto folder = path.parent_path();
  if (folder.filename() == ".quillvane") root = folder.parent_path();
  return set_pragmas(std::move(db), root);
}

Result<Index> open_read_only(const std::filesystem::path& path) {
  auto db = QV_TRY(sqlite::Connection::open(path, sqlite::OpenMode::read_only));
  QV_TRY_VOID(db.set_busy_timeout(BUSY_TIMEOUT_MS));
  auto read = user_version(db);
  if (!read && unshareable_without_log(path)) {
    db = QV_TRY(sqlite::Connection::open(immutable_uri(path), sqlite::OpenMode::read_only));
    read = user_version(db);
  }
  const std::uint32_t version = QV_TRY(std::move(read));
  if (version > SUPPORTED_VERSION) return fail(CoreError::index_too_new(version, SUPPORTED_VERSION));
  const bool aliases = QV_TRY(table_exists(db, "aliases"));
  QV_TRY_VOID(register_index_functions(db));
  return Index(std::move(db), aliases);
}

Result<sqlite::Connection> open_reader(const sqlite::Connection& db) {
  const std::filesystem::path file = db.file();
  if (file.empty()) return fail(CoreError::sqlite("an index in memory has no readers"));
  auto reader = QV_TRY(sqlite::Connection::open(file, sqlite::OpenMode::read_only));
  QV_TRY_VOID(reader.set_busy_timeout(BUSY_TIMEOUT_MS));
  QV_TRY_VOID(set_page_cache(reader, READER_CACHE_KIB));
  // A reader never writes, so the tokenizer that replays prepared tokens for writes is not needed.
  QV_TRY_VOID(register_index_functions(reader));
  return reader;
}

// ---- Transaction ----

Result<Transaction> Transaction::begin(sqlite::Connection& db, Mode mode) {
  QV_TRY(db.execute(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
  return Transaction(db);
}

Result<Transaction> Transaction::begin(Index& index, Mode mode) { return begin(index.db(), mode); }

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  if (db_ != nullptr && !db_->autocommit()) (void)db_->execute("ROLLBACK");
}

Status Transaction::commit() {
  sqlite::Connection* db = std::exchange(db_, nullptr);
  auto done = db->execute("COMMIT");
  if (!done) {
    // A COMMIT that failed (busy, for one) may leave the transaction open.
    if (!db->autocommit()) (void)db->execute("ROLLBACK");
    return fail(std::move(done).error());
  }
  return {};
}

// ---- Batch ----

namespace {

// Every row a batch writes for a note follows that note's own row in the same savepoint, and a
// note's old rows are deleted by name, so the parent look-up that foreign keys add to each
// inserted chunk, link, tag, alias and asset row finds the parent every time: a batch goes
// without it. The setting can only change outside a transaction, and it takes effect when the
// pragma is compiled (which also expires the compiled statements), so it is never cached.
void set_foreign_keys(sqlite::Connection& db, bool on) {
  (void)db.execute(on ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
}

}  // namespace

Result<Batch> Batch::begin(Index& index) {
  set_foreign_keys(index.db(), false);
  // The write lock is taken at once: a batch reads before it writes, and a deferred transaction
  // that another process wrote past in the meantime could not be upgraded and would fail with
  // "database is locked" without waiting.
  if (auto begun = index.db().execute("BEGIN IMMEDIATE"); !begun) {
    set_foreign_keys(index.db(), true);
    return fail(std::move(begun).error());
  }
  index.in_batch_ = true;
  return Batch(index);
}

Batch::Batch(Batch&& other) noexcept : index_(std::exchange(other.index_, nullptr)) {}

Batch::~Batch() {
  if (index_ == nullptr) return;
  index_->in_batch_ = false;
  (void)index_->db().execute("ROLLBACK");
  set_foreign_keys(index_->db(), true);
}

Status Batch::commit() {
  Index* index = std::exchange(index_, nullptr);
  index->in_batch_ = false;
  auto done = index->db().execute("COMMIT");
  if (!done && !index->db().autocommit()) (void)index->db().execute("ROLLBACK");
  set_foreign_keys(index->db(), true);
  if (!done) return fail(std::move(done).error());
  return {};
}

// ---- SyncCache ----

SyncCache::SyncCache(Index& index) : index_(index) { (void)set_page_cache(index_.db(), SYNC_CACHE_KIB); }

SyncCache::~SyncCache() { (void)set_page_cache(index_.db(), SERVING_CACHE_KIB); }

// ---- Savepoint ----

Result<Savepoint> Savepoint::begin(Index& index) {
  QV_TRY(index.db().execute_cached("SAVEPOINT qv_note"));
  return Savepoint(index.db());
}

Savepoint::Savepoint(Savepoint&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Savepoint::~Savepoint() {
  if (db_ == nullptr) return;
  (void)db_->execute_cached("ROLLBACK TO qv_note");
  (void)db_->execute_cached("RELEASE qv_note");
}

Status Savepoint::release() {
  sqlite::Connection* db = std::exchange(db_, nullptr);
  auto done = db->execute_cached("RELEASE qv_note");
  if (!done) {
    (void)db->execute_cached("ROLLBACK TO qv_note");
    (void)db->execute_cached("RELEASE qv_note");
    return fail(std::move(done).error());
  }
  return {};
}

}  // namespace qv::index
