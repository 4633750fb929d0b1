// A small owning layer over SQLite: one connection with a cache of prepared statements,
// statements with positional binding and typed column reads. Every failure, SQLite's own and
// this layer's (no row, wrong parameter count, two statements in one text, wrong column type),
// comes back as CoreError::sqlite so that callers never see a raw result code.
//
// A connection is used by one thread at a time (it is opened without SQLite's own mutex); its
// owner serialises access. Statements must not outlive the connection that prepared them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv::sqlite {

enum class OpenMode {
  read_write_create,  // creates the file when missing
  read_write,
  read_only,          // a missing file is an error and nothing is created
};

// A blob parameter or column: raw bytes, not owned.
struct Blob {
  const void* data = nullptr;
  std::size_t size = 0;
  std::string_view bytes() const { return {static_cast<const char*>(data), size}; }
};

// An object parameter for a function of the statement, not owned (see Statement::bind_pointer);
// a null object binds NULL.
struct Pointer {
  const void* object = nullptr;
  const char* type = "";
};

class Connection;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // A cached statement goes back to its connection's cache, reset; any other is finalized.
  ~Statement();

  int parameter_count() const;

  // Binds every parameter by position (1, 2, ...). A count that differs from the statement's
  // parameter count is refused and nothing is bound.
  template <typename... Args>
  Status bind(const Args&... args) {
    return bind_all<false>(args...);
  }
  // As bind, but text goes in without a copy (see bind_view): for a statement that is run and
  // given back or finalized while the arguments live, as execute and execute_cached do.
  template <typename... Args>
  Status bind_views(const Args&... args) {
    return bind_all<true>(args...);
  }

  // One step: true when a row is ready to read, false when the statement is done.
  Result<bool> step();
  // Steps once and returns the number of changed rows; a statement that yields a row is an error.
  Result<std::int64_t> execute();
  // Resets the statement so it can run again with the same or new bindings.
  void reset();

  int column_count() const;
  bool is_null(int col) const;
  // Typed reads of the current row's column (zero-based). Supported types: std::int64_t,
  // std::int32_t, std::uint32_t, std::uint64_t, bool, double, std::string, Blob (valid until the
  // next step), and std::optional of each (NULL reads as none). A NULL into a plain value, a
  // column of another storage type, an integer out of range or text that is not UTF-8 is an error.
  template <typename T>
  Result<T> get(int col) const;

  // Binding of single values; bind() is the usual entry.
  Status bind_one(int pos, std::int64_t v);
  Status bind_one(int pos, double v);
  Status bind_one(int pos, std::string_view v);
  Status bind_one(int pos, Blob v);
  Status bind_one(int pos, Pointer v) { return bind_pointer(pos, const_cast<void*>(v.object), v.type); }
  Status bind_one(int pos, std::nullopt_t);
  Status bind_one(int pos, const std::string& v) { return bind_one(pos, std::string_view(v)); }
  Status bind_one(int pos, const char* v) { return bind_one(pos, std::string_view(v)); }
  // Text bound without a copy: the caller keeps it alive until the statement is reset with its
  // bindings cleared (given back to its connection's cache) or bound anew.
  Status bind_view(int pos, std::string_view v);
  // An object for a function of the statement to take with sqlite3_value_pointer under `type`, a
  // string that lives as long as the program; SQL itself sees NULL. The caller keeps the object
  // alive while the statement runs.
  Status bind_pointer(int pos, void* object, const char* type);
  template <typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, std::int64_t>)
  Status bind_one(int pos, I v) {
    return bind_one(pos, static_cast<std::int64_t>(v));
  }
  template <typename T>
  Status bind_one(int pos, const std::optional<T>& v) {
    return v ? bind_one(pos, *v) : bind_one(pos, std::nullopt);
  }

 private:
  friend class Connection;
  struct Home;
  template <typename T>
  struct is_optional : std::false_type {};
  template <typename T>
  struct is_optional<std::optional<T>> : std::true_type {};

  template <bool kViews, typename... Args>
  Status bind_all(const Args&... args) {
    if (static_cast<int>(sizeof...(Args)) != parameter_count()) return count_error(sizeof...(Args));
    int i = 0;
    Status ok;
    ((ok = ok ? bind_arg<kViews>(++i, args) : ok), ...);
    return ok;
  }
  template <bool kViews, typename T>
  Status bind_arg(int pos, const T& v) {
    if constexpr (!kViews) {
      return bind_one(pos, v);
    } else if constexpr (is_optional<T>::value) {
      return v ? bind_arg<kViews>(pos, *v) : bind_one(pos, std::nullopt);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return bind_view(pos, std::string_view(v));
    } else {
      return bind_one(pos, v);
    }
  }

  Statement(sqlite3_stmt* stmt, Home* home, std::string key);
  Status check(int rc) const;
  Status count_error(std::size_t given) const;
  Result<void> column_check(int col) const;

  sqlite3_stmt* stmt_ = nullptr;
  Home* home_ = nullptr;  // the owning connection's cache, or none for a one-off statement
  std::string key_;       // cache key (trimmed text) of a cached statement
};

class Connection {
 public:
  // Opens the database file; SQLite's URI file names are accepted. A failed open leaves nothing
  // open (and, read-only, creates nothing).
  static Result<Connection> open(const std::filesystem::path& path, OpenMode mode);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();  // finalizes cached statements, then closes; a close error is ignored

  // Compiles one statement afresh. A text holding a second statement after the first (anything
  // but white space, comments and semicolons) is refused before anything runs.
  Result<Statement> prepare(std::string_view sql);
  // As prepare, but reuses the statement of the same trimmed text from the cache, and gives it
  // back when the Statement is dropped. The cache keeps the `cache_capacity` most recently
  // returned statements.
  Result<Statement> prepare_cached(std::string_view sql);
  // Gives back the memory of the pages the connection keeps cached (read again from the file
  // when needed). Call it while no other thread uses the connection.
  void release_memory();
  void set_cache_capacity(std::size_t n);

  // Runs a script of any number of statements with no parameters (schema set-up).
  Status execute_script(std::string_view sql);
  // prepare + bind + execute of one statement, uncached.
  template <typename... Args>
  Result<std::int64_t> execute(std::string_view sql, const Args&... args) {
    auto st = QV_TRY(prepare(sql));
    QV_TRY_VOID(st.bind_views(args...));
    return st.execute();
  }
  // As execute, through the statement cache.
  template <typename... Args>
  Result<std::int64_t> execute_cached(std::string_view sql, const Args&... args) {
    auto st = QV_TRY(prepare_cached(sql));
    QV_TRY_VOID(st.bind_views(args...));
    return st.execute();
  }

  Status set_busy_timeout(int milliseconds);
  // True outside any explicit transaction.
  bool autocommit() const;
  // True while the connection holds a write transaction: what it has written may yet roll back.
  bool writing() const;
  std::int64_t last_insert_rowid() const;
  // The rows this connection has inserted, changed or deleted since it opened.
  std::int64_t total_changes() const;
  // The connection's current error text.
  std::string error_message() const;

  // The database file the connection reads ("main"), empty for one in memory.
  std::filesystem::path file() const;

  // The raw handle, for the few calls this layer does not wrap (custom functions).
  sqlite3* raw() const;

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Whether `error` is SQLite's "database is locked": another connection kept the lock it waited
// for past its busy timeout.
bool is_busy(const CoreError& error);
// Whether SQLite failed for want of room on the disk (SQLITE_FULL): a write that may succeed
// once space is freed.
bool disk_full(const CoreError& error);
// The error SQLite gives for that, for a write that was not even tried.
CoreError disk_full_error();

}  // namespace qv::sqlite
