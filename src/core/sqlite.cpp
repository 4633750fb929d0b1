#include "core/sqlite.h"

#include "base/utf8.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <new>
#include <utility>

namespace qv::sqlite {

// The connection's state that statements point back to: the handle and the cache of idle
// prepared statements, most recently returned first.
struct Statement::Home {
  sqlite3* db = nullptr;
  std::size_t capacity = 16;
  std::list<std::pair<std::string, sqlite3_stmt*>> idle;

  void give_back(std::string key, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    idle.emplace_front(std::move(key), stmt);
    while (idle.size() > capacity) {
      sqlite3_finalize(idle.back().second);
      idle.pop_back();
    }
  }

  sqlite3_stmt* take(std::string_view key) {
    for (auto it = idle.begin(); it != idle.end(); ++it) {
      if (it->first == key) {
        sqlite3_stmt* s = it->second;
        idle.erase(it);
        return s;
      }
    }
    return nullptr;
  }

  void clear() {
    for (auto& [key, stmt] : idle) sqlite3_finalize(stmt);
    idle.clear();
  }
};

struct Connection::Impl {
  Statement::Home home;
};

namespace {

CoreError failure(sqlite3* db, int rc) {
  if (db != nullptr && sqlite3_errcode(db) == rc) return CoreError::sqlite(sqlite3_errmsg(db), rc & 0xff);
  return CoreError::sqlite(sqlite3_errstr(rc), rc & 0xff);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// True when the text holds nothing but white space, comments and empty statements.
bool only_filler(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (is_space(s[i]) || s[i] == ';') {
      ++i;
    } else if (s.substr(i, 2) == "--") {
      const auto nl = s.find('\n', i);
      i = nl == std::string_view::npos ? s.size() : nl + 1;
    } else if (s.substr(i, 2) == "/*") {
      const auto end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else {
      return false;
    }
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "integer";
    case SQLITE_FLOAT: return "real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "blob";
    default: return "null";
  }
}

}  // namespace

// ---- Statement ----

Statement::Statement(sqlite3_stmt* stmt, Home* home, std::string key)
    : stmt_(stmt), home_(home), key_(std::move(key)) {}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), home_(other.home_), key_(std::move(other.key_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Statement old(std::move(*this));
    stmt_ = std::exchange(other.stmt_, nullptr);
    home_ = other.home_;
    key_ = std::move(other.key_);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (home_ != nullptr) {
    home_->give_back(std::move(key_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

Status Statement::check(int rc) const {
  if (rc == SQLITE_OK) return {};
  return fail(failure(sqlite3_db_handle(stmt_), rc));
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_); }

Status Statement::count_error(std::size_t given) const {
  return fail(CoreError::sqlite(
      fmt::format("wrong number of parameters: {} given, the statement takes {}", given, parameter_count())));
}

Status Statement::bind_one(int pos, std::int64_t v) { return check(sqlite3_bind_int64(stmt_, pos, v)); }
Status Statement::bind_one(int pos, double v) { return check(sqlite3_bind_double(stmt_, pos, v)); }
Status Statement::bind_one(int pos, std::string_view v) {
  return check(sqlite3_bind_text64(stmt_, pos, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Status Statement::bind_view(int pos, std::string_view v) {
  return check(sqlite3_bind_text64(stmt_, pos, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8));
}
Status Statement::bind_pointer(int pos, void* object, const char* type) {
  return check(sqlite3_bind_pointer(stmt_, pos, object, type, nullptr));
}
Status Statement::bind_one(int pos, Blob v) {
  // A zero-length blob must still be a blob, not NULL.
  static const char kEmpty = 0;
  return check(sqlite3_bind_blob64(stmt_, pos, v.size ? v.data : &kEmpty, v.size, SQLITE_TRANSIENT));
}
Status Statement::bind_one(int pos, std::nullopt_t) { return check(sqlite3_bind_null(stmt_, pos)); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The statement's own error code is the step's; reset so it can be reused.
  auto err = failure(sqlite3_db_handle(stmt_), rc);
  sqlite3_reset(stmt_);
  return fail(std::move(err));
}

Result<std::int64_t> Statement::execute() {
  const bool row = QV_TRY(step());
  sqlite3_reset(stmt_);
  if (row) return fail(CoreError::sqlite("the statement returned rows where none were expected"));
  return sqlite3_changes64(sqlite3_db_handle(stmt_));
}

void Statement::reset() { sqlite3_reset(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

Status Statement::column_check(int col) const {
  if (col < 0 || col >= sqlite3_data_count(stmt_)) {
    return fail(CoreError::sqlite(fmt::format("column index {} out of range", col)));
  }
  return {};
}

namespace {

CoreError type_error(sqlite3_stmt* s, int col, const char* wanted) {
  const char* name = sqlite3_column_name(s, col);
  return CoreError::sqlite(fmt::format("column {} ({}) holds {}, expected {}", col, name ? name : "?",
                                       type_name(sqlite3_column_type(s, col)), wanted));
}

template <typename I>
Result<I> read_integer(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) != SQLITE_INTEGER) return fail(type_error(s, col, "integer"));
  const std::int64_t v = sqlite3_column_int64(s, col);
  if constexpr (std::is_same_v<I, std::uint64_t>) {
    if (v < 0) return fail(CoreError::sqlite(fmt::format("integer {} out of range in column {}", v, col)));
    return static_cast<std::uint64_t>(v);
  } else {
    if (v < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
      return fail(CoreError::sqlite(fmt::format("integer {} out of range in column {}", v, col)));
    }
    return static_cast<I>(v);
  }
}

template <typename T>
Result<T> read_value(sqlite3_stmt* s, int col) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (sqlite3_column_type(s, col) != SQLITE_TEXT) return fail(type_error(s, col, "text"));
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    std::string text(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, col)));
    if (!utf8::valid(text)) return fail(CoreError::sqlite(fmt::format("column {} holds text that is not UTF-8", col)));
    return text;
  } else if constexpr (std::is_same_v<T, Blob>) {
    if (sqlite3_column_type(s, col) != SQLITE_BLOB) return fail(type_error(s, col, "blob"));
    const void* p = sqlite3_column_blob(s, col);
    return Blob{p, static_cast<std::size_t>(sqlite3_column_bytes(s, col))};
  } else if constexpr (std::is_same_v<T, double>) {
    const int t = sqlite3_column_type(s, col);
    if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return fail(type_error(s, col, "real"));
    return sqlite3_column_double(s, col);
  } else if constexpr (std::is_same_v<T, bool>) {
    const auto v = QV_TRY(read_integer<std::int64_t>(s, col));
    return v != 0;
  } else {
    return read_integer<T>(s, col);
  }
}

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace

template <typename T>
Result<T> Statement::get(int col) const {
  QV_TRY_VOID(column_check(col));
  if constexpr (is_optional<T>::value) {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return T{};
    auto v = read_value<typename T::value_type>(stmt_, col);
    if (!v) return fail(std::move(v).error());
    return T(std::move(*v));
  } else {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return fail(type_error(stmt_, col, "a value"));
    return read_value<T>(stmt_, col);
  }
}

#define QV_SQLITE_GET(T)                                      \
  template Result<T> Statement::get<T>(int) const;            \
  template Result<std::optional<T>> Statement::get<std::optional<T>>(int) const;
QV_SQLITE_GET(std::int64_t)
QV_SQLITE_GET(std::int32_t)
QV_SQLITE_GET(std::uint32_t)
QV_SQLITE_GET(std::uint64_t)
QV_SQLITE_GET(bool)
QV_SQLITE_GET(double)
QV_SQLITE_GET(std::string)
QV_SQLITE_GET(Blob)
#undef QV_SQLITE_GET

// ---- The log layer ----
//
// SQLite writes each frame of the write-ahead log with two system calls, its 24-byte header and
// then the page, and a full sync writes tens of thousands of frames. The files of a connection
// go through this layer over the default file system, which gathers a log's consecutive writes
// and hands them to the file in large ones. What it holds reaches the file
//  - inside the write that completes a commit frame, so that a failure still fails the commit
//    and the frames are in the file before the writer publishes the commit in the shared index;
//  - before the database file's shared-index locks change or its barrier is passed, so nothing
//    is held once the writer lets go of the log (after a rollback, say);
//  - before the log is read (the writer reads back pages it spilled), synced, truncated, sized,
//    controlled or closed.
//
// The layer also keeps SQLite's savepoint journal (its sub-journal: the pages a savepoint or a
// statement first changes, kept to roll them back) in memory. Every note is written inside a
// savepoint, and so is every statement that may fail half-way, such as a file stamp's insert:
// a sync journals a few pages for each, tens of thousands of times. SQLite's own memory journal
// takes one block of its spill size per savepoint and frees it again at the release; a block that
// large is a mapping of its own (platform/memory.h), so each savepoint mapped it, faulted its
// pages in and unmapped it again (about 90% of a cold sync's time in the host). Here the journal
// is one buffer per transaction (SQLite opens the sub-journal once per transaction and rewrites
// it from the start after each release), grown by doubling; past kJournalInMemory it moves to a
// temporary file.

namespace {

// The most one call hands the file: the unix file system writes at most 128 KiB less one byte
// per call (it masks larger counts). A log's held writes fill a buffer of this size.
constexpr std::size_t kMaxWrite = 124 * 1024;
constexpr int kFrameHeader = 24;
constexpr const char* kLayerName = "qv-log";
// Savepoint journals up to this size stay in memory; the buffer starts at the smaller size.
constexpr std::size_t kJournalInMemory = 4 * 1024 * 1024;
constexpr std::size_t kJournalFirstBuffer = 64 * 1024;

struct LayerFile {
  sqlite3_file base;  // first: SQLite sees a LayerFile as its sqlite3_file
  sqlite3_file* real;
  bool log = false;
  LayerFile* log_file = nullptr;  // of a database file: its open log
  LayerFile* db_file = nullptr;   // of a log: its database file
  bool completes_commit = false;  // the last write was a commit frame's header
  std::unique_ptr<char[]> held;
  sqlite3_int64 held_at = 0;
  std::size_t held_size = 0;
  int failed = SQLITE_OK;  // a write of held frames that failed where no caller could be told
  // A savepoint journal while it is in memory: its bytes, how many, the buffer's size, and the
  // flags to open its temporary file with.
  std::unique_ptr<char[]> journal;
  std::size_t journal_size = 0;
  std::size_t journal_room = 0;
  int journal_flags = 0;
};

// The wrapped file lives in the same allocation, after the layer's own fields.
constexpr std::size_t kRealOffset = (sizeof(LayerFile) + 15) & ~std::size_t{15};

sqlite3_vfs* real_vfs() {
  static sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  return vfs;
}

LayerFile* layer(sqlite3_file* f) { return reinterpret_cast<LayerFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return layer(f)->real; }

int write_held(LayerFile* f) {
  if (f->failed != SQLITE_OK) return std::exchange(f->failed, SQLITE_OK);
  if (f->held_size == 0) return SQLITE_OK;
  const int rc = f->real->pMethods->xWrite(f->real, f->held.get(), static_cast<int>(f->held_size), f->held_at);
  f->held_size = 0;
  return rc;
}

// Writes `amount` bytes in pieces of at most kMaxWrite: a larger count (a savepoint journal moved
// to a file, say) would otherwise be written as nothing.
int write_pieces(sqlite3_file* real, const void* data, int amount, sqlite3_int64 offset) {
  const auto* bytes = static_cast<const char*>(data);
  for (int done = 0; done < amount;) {
    const int piece = std::min(amount - done, static_cast<int>(kMaxWrite));
    if (const int rc = real->pMethods->xWrite(real, bytes + done, piece, offset + done); rc != SQLITE_OK) return rc;
    done += piece;
  }
  return SQLITE_OK;
}

// A frame header's second field is the database size after a commit, zero in other frames.
bool is_commit_header(const void* data, int amount) {
  if (amount != kFrameHeader) return false;
  const auto* b = static_cast<const unsigned char*>(data);
  return (b[4] | b[5] | b[6] | b[7]) != 0;
}

int layer_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LayerFile* f = layer(file);
  if (!f->log) return write_pieces(f->real, data, amount, offset);
  if (f->failed != SQLITE_OK) return std::exchange(f->failed, SQLITE_OK);
  const bool completes = f->completes_commit;
  f->completes_commit = is_commit_header(data, amount);
  const auto size = static_cast<std::size_t>(amount);
  const bool follows = offset == f->held_at + static_cast<sqlite3_int64>(f->held_size);
  if (f->held_size > 0 && (!follows || f->held_size + size > kMaxWrite)) {
    if (const int rc = write_held(f); rc != SQLITE_OK) return rc;
  }
  if (size > kMaxWrite) return write_pieces(f->real, data, amount, offset);
  if (!f->held) f->held = std::make_unique<char[]>(kMaxWrite);
  if (f->held_size == 0) f->held_at = offset;
  std::memcpy(f->held.get() + f->held_size, data, size);
  f->held_size += size;
  return completes ? write_held(f) : SQLITE_OK;
}

int layer_close(sqlite3_file* file) {
  LayerFile* f = layer(file);
  const int held = write_held(f);
  if (f->db_file != nullptr) f->db_file->log_file = nullptr;
  if (f->log_file != nullptr) f->log_file->db_file = nullptr;
  const int rc = f->real->pMethods->xClose(f->real);
  f->~LayerFile();
  return held != SQLITE_OK ? held : rc;
}

int layer_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  if (const int rc = write_held(layer(file)); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xRead(real(file), out, amount, offset);
}
int layer_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int rc = write_held(layer(file)); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xTruncate(real(file), size);
}
int layer_sync(sqlite3_file* file, int flags) {
  if (const int rc = write_held(layer(file)); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xSync(real(file), flags);
}
int layer_file_size(sqlite3_file* file, sqlite3_int64* size) {
  if (const int rc = write_held(layer(file)); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xFileSize(real(file), size);
}
int layer_file_control(sqlite3_file* file, int op, void* arg) {
  if (const int rc = write_held(layer(file)); rc != SQLITE_OK) return rc;
  return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int layer_lock(sqlite3_file* file, int level) { return real(file)->pMethods->xLock(real(file), level); }
int layer_unlock(sqlite3_file* file, int level) { return real(file)->pMethods->xUnlock(real(file), level); }
int layer_check_reserved(sqlite3_file* file, int* out) {
  return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int layer_sector_size(sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); }
int layer_device(sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); }
int layer_shm_map(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
  return real(file)->pMethods->xShmMap(real(file), page, size, extend, out);
}
// The log's held writes, before the database file's shared index changes hands. The frames held
// here can only be part of an open transaction or of one rolled back; an error writing them
// comes back with the next write, read or sync of the log.
void write_log_of(sqlite3_file* file) {
  LayerFile* log = layer(file)->log_file;
  if (log == nullptr) return;
  if (const int rc = write_held(log); rc != SQLITE_OK) log->failed = rc;
}
int layer_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
  write_log_of(file);
  return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void layer_shm_barrier(sqlite3_file* file) {
  write_log_of(file);
  real(file)->pMethods->xShmBarrier(real(file));
}
int layer_shm_unmap(sqlite3_file* file, int remove) { return real(file)->pMethods->xShmUnmap(real(file), remove); }
int layer_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int layer_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* p) {
  return real(file)->pMethods->xUnfetch(real(file), offset, p);
}

const sqlite3_io_methods kLayerMethods = {
    .iVersion = 3,
    .xClose = layer_close,
    .xRead = layer_read,
    .xWrite = layer_write,
    .xTruncate = layer_truncate,
    .xSync = layer_sync,
    .xFileSize = layer_file_size,
    .xLock = layer_lock,
    .xUnlock = layer_unlock,
    .xCheckReservedLock = layer_check_reserved,
    .xFileControl = layer_file_control,
    .xSectorSize = layer_sector_size,
    .xDeviceCharacteristics = layer_device,
    .xShmMap = layer_shm_map,
    .xShmLock = layer_shm_lock,
    .xShmBarrier = layer_shm_barrier,
    .xShmUnmap = layer_shm_unmap,
    .xFetch = layer_fetch,
    .xUnfetch = layer_unfetch,
};
// For a wrapped file without shared memory or memory mapping.
const sqlite3_io_methods kLayerMethodsV1 = [] {
  sqlite3_io_methods m = kLayerMethods;
  m.iVersion = 1;
  return m;
}();

bool is_layer(const sqlite3_file* f) {
  return f != nullptr && (f->pMethods == &kLayerMethods || f->pMethods == &kLayerMethodsV1);
}

// ---- The savepoint journal in memory ----

// Moves the journal to a temporary file; from then on it is a plain file of the layer.
int journal_to_file(LayerFile* f) {
  sqlite3_vfs* vfs = real_vfs();
  if (const int rc = vfs->xOpen(vfs, nullptr, f->real, f->journal_flags, nullptr); rc != SQLITE_OK) {
    f->real->pMethods = nullptr;
    return rc;
  }
  if (const int rc = write_pieces(f->real, f->journal.get(), static_cast<int>(f->journal_size), 0); rc != SQLITE_OK) {
    f->real->pMethods->xClose(f->real);
    f->real->pMethods = nullptr;
    return rc;
  }
  f->journal.reset();
  f->base.pMethods = f->real->pMethods->iVersion >= 3 ? &kLayerMethods : &kLayerMethodsV1;
  return SQLITE_OK;
}

int journal_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LayerFile* f = layer(file);
  const auto end = static_cast<std::size_t>(offset) + static_cast<std::size_t>(amount);
  if (end > kJournalInMemory) {
    if (const int rc = journal_to_file(f); rc != SQLITE_OK) return rc;
    return layer_write(file, data, amount, offset);
  }
  if (end > f->journal_room) {
    std::size_t room = std::max(f->journal_room, kJournalFirstBuffer);
    while (room < end) room *= 2;
    room = std::min(room, kJournalInMemory);
    auto bigger = std::unique_ptr<char[]>(new (std::nothrow) char[room]);
    if (!bigger) return SQLITE_IOERR_NOMEM;
    if (f->journal_size > 0) std::memcpy(bigger.get(), f->journal.get(), f->journal_size);
    f->journal = std::move(bigger);
    f->journal_room = room;
  }
  // SQLite appends, or writes again from an earlier record on; a hole would read as zeros.
  if (static_cast<std::size_t>(offset) > f->journal_size)
    std::memset(f->journal.get() + f->journal_size, 0, static_cast<std::size_t>(offset) - f->journal_size);
  std::memcpy(f->journal.get() + offset, data, static_cast<std::size_t>(amount));
  f->journal_size = std::max(f->journal_size, end);
  return SQLITE_OK;
}

int journal_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) {
  const LayerFile* f = layer(file);
  const auto at = static_cast<std::size_t>(offset);
  const std::size_t have = at < f->journal_size ? std::min<std::size_t>(amount, f->journal_size - at) : 0;
  if (have > 0) std::memcpy(out, f->journal.get() + at, have);
  if (have == static_cast<std::size_t>(amount)) return SQLITE_OK;
  std::memset(static_cast<char*>(out) + have, 0, static_cast<std::size_t>(amount) - have);
  return SQLITE_IOERR_SHORT_READ;
}

int journal_close(sqlite3_file* file) {
  layer(file)->~LayerFile();
  return SQLITE_OK;
}
int journal_truncate(sqlite3_file* file, sqlite3_int64 size) {
  LayerFile* f = layer(file);
  f->journal_size = std::min(f->journal_size, static_cast<std::size_t>(size));
  return SQLITE_OK;
}
int journal_size(sqlite3_file* file, sqlite3_int64* size) {
  *size = static_cast<sqlite3_int64>(layer(file)->journal_size);
  return SQLITE_OK;
}
int journal_sync(sqlite3_file*, int) { return SQLITE_OK; }
int journal_lock(sqlite3_file*, int) { return SQLITE_OK; }
int journal_check_reserved(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}
int journal_file_control(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int journal_sector_size(sqlite3_file*) { return 4096; }
int journal_device(sqlite3_file*) { return 0; }

const sqlite3_io_methods kJournalMethods = {
    .iVersion = 1,
    .xClose = journal_close,
    .xRead = journal_read,
    .xWrite = journal_write,
    .xTruncate = journal_truncate,
    .xSync = journal_sync,
    .xFileSize = journal_size,
    .xLock = journal_lock,
    .xUnlock = journal_lock,
    .xCheckReservedLock = journal_check_reserved,
    .xFileControl = journal_file_control,
    .xSectorSize = journal_sector_size,
    .xDeviceCharacteristics = journal_device,
};

int layer_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* f = new (file) LayerFile{};
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
  if ((flags & SQLITE_OPEN_SUBJOURNAL) != 0) {
    f->journal_flags = flags;
    f->base.pMethods = &kJournalMethods;
    if (out_flags != nullptr) *out_flags = flags;
    return SQLITE_OK;
  }
  f->log = (flags & SQLITE_OPEN_WAL) != 0;
  sqlite3_vfs* vfs = real_vfs();
  const int rc = vfs->xOpen(vfs, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK || f->real->pMethods == nullptr) {
    f->~LayerFile();
    file->pMethods = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  const bool shared = f->real->pMethods->iVersion >= 3;
  f->base.pMethods = shared ? &kLayerMethods : &kLayerMethodsV1;
  if (f->log) {
    // Writes are held only for a log whose database file passes its lock changes through here.
    sqlite3_file* db = sqlite3_database_file_object(name);
    f->log = shared && is_layer(db) && layer(db)->log_file == nullptr;
    if (f->log) {
      f->db_file = layer(db);
      f->db_file->log_file = f;
    }
  }
  return SQLITE_OK;
}

// The layer's name, registered once; none (the default file system) when that is not the unix
// one the layer is written for.
const char* layer_vfs() {
  static const char* name = []() -> const char* {
    sqlite3_vfs* vfs = real_vfs();
    if (vfs == nullptr || std::string_view(vfs->zName) != "unix" || vfs->iVersion < 3) return nullptr;
    static sqlite3_vfs layered = *vfs;
    layered.szOsFile = static_cast<int>(kRealOffset) + vfs->szOsFile;
    layered.zName = kLayerName;
    layered.pNext = nullptr;
    layered.xOpen = layer_open;
    return sqlite3_vfs_register(&layered, 0) == SQLITE_OK ? kLayerName : nullptr;
  }();
  return name;
}

}  // namespace

bool is_busy(const CoreError& error) {
  return error.kind() == CoreError::Kind::Sqlite && error.detail() == sqlite3_errstr(SQLITE_BUSY);
}

// ---- Connection ----

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Connection old(std::move(*this));
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Connection::~Connection() {
  if (!impl_) return;
  impl_->home.clear();
  sqlite3_close_v2(impl_->home.db);
}

Result<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
  // A process-wide setting, which only takes before the library starts (the first open does):
  // savepoint journals are opened as files, which the file layer keeps in memory (see above).
  static const int journal_set = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, 0);
  (void)journal_set;
  int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  switch (mode) {
    case OpenMode::read_write_create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case OpenMode::read_write: flags |= SQLITE_OPEN_READWRITE; break;
    case OpenMode::read_only: flags |= SQLITE_OPEN_READONLY; break;
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, layer_vfs());
  if (rc != SQLITE_OK) {
    auto err = failure(db, rc);
    sqlite3_close_v2(db);
    return fail(std::move(err));
  }
  sqlite3_extended_result_codes(db, 0);
  // Statements are cached and bound again and again. Without this, binding a new value to a
  // parameter the planner looked at (a LIMIT, a small integer such as the segment numbers of
  // FTS5's own look-ups) marks the statement to be compiled again before its next step: every
  // full-text query compiled FTS5's term look-up once per term and segment, a third of a keyword
  // search's time. Plans then never depend on bound values, and results never do.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
  auto impl = std::make_unique<Impl>();
  impl->home.db = db;
  return Connection(std::move(impl));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(impl_->home.db, sql.data(), static_cast<int>(sql.size()), 0, &stmt, &tail);
  if (rc != SQLITE_OK) return fail(failure(impl_->home.db, rc));
  Statement st(stmt, nullptr, {});
  if (stmt == nullptr) return fail(CoreError::sqlite("the statement text is empty"));
  if (tail != nullptr && !only_filler(std::string_view(tail, sql.data() + sql.size() - tail))) {
    return fail(CoreError::sqlite("more than one statement in one text"));
  }
  return st;
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  const std::string_view key = trim(sql);
  if (sqlite3_stmt* s = impl_->home.take(key)) return Statement(s, &impl_->home, std::string(key));
  auto st = QV_TRY(prepare(key));
  st.home_ = &impl_->home;
  st.key_ = std::string(key);
  return st;
}

void Connection::release_memory() { sqlite3_db_release_memory(impl_->home.db); }

void Connection::set_cache_capacity(std::size_t n) {
  impl_->home.capacity = n;
  while (impl_->home.idle.size() > n) {
    sqlite3_finalize(impl_->home.idle.back().second);
    impl_->home.idle.pop_back();
  }
}

Status Connection::execute_script(std::string_view sql) {
  const std::string text(sql);
  const int rc = sqlite3_exec(impl_->home.db, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(failure(impl_->home.db, rc));
  return {};
}

Status Connection::set_busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(impl_->home.db, milliseconds);
  if (rc != SQLITE_OK) return fail(failure(impl_->home.db, rc));
  return {};
}

bool Connection::autocommit() const { return sqlite3_get_autocommit(impl_->home.db) != 0; }
bool Connection::writing() const { return sqlite3_txn_state(impl_->home.db, "main") == SQLITE_TXN_WRITE; }
std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(impl_->home.db); }

std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(impl_->home.db); }
std::string Connection::error_message() const { return sqlite3_errmsg(impl_->home.db); }
sqlite3* Connection::raw() const { return impl_->home.db; }

std::filesystem::path Connection::file() const {
  const char* name = sqlite3_db_filename(impl_->home.db, "main");
  return name != nullptr ? std::filesystem::path(name) : std::filesystem::path();
}

bool disk_full(const CoreError& error) {
  return error.kind() == CoreError::Kind::Sqlite && error.sqlite_code() == SQLITE_FULL;
}

CoreError disk_full_error() { return CoreError::sqlite(sqlite3_errstr(SQLITE_FULL), SQLITE_FULL); }

}  // namespace qv::sqlite
