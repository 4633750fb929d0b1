// The core's error values. Every operation of the cortex engine returns its result or one
// CoreError; the display texts are what users and agents finally read, so they are fixed.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qv {

// Kind of an input/output error, kept through conversions so callers can tell a missing file
// from other failures.
enum class IoKind {
  not_found,
  permission_denied,
  already_exists,
  invalid_input,
  invalid_data,
  would_block,
  timed_out,
  interrupted,
  unexpected_eof,
  write_zero,
  broken_pipe,
  // A symbolic link where none may be: on the way into a cortex's real tree (lib::RealTree).
  symbolic_link,
  other,
};

struct IoError {
  IoKind kind = IoKind::other;
  std::string message;

  // Maps an errno value to its kind; the message is the system's text, optionally prefixed by
  // `context` and ": ".
  static IoError from_errno(int err, std::string_view context = {});
  // The io error of the calling thread's current errno.
  static IoError last(std::string_view context = {});
};

// Error of a small JSON state file (agents.json, server.json, ...).
struct FileError {
  enum class Kind { Missing, Read, Invalid, Write };
  Kind kind = Kind::Missing;
  std::string path;    // shown as the platform displays it
  IoError io;          // Read and Write
  std::string reader;  // Invalid: the JSON reader's text

  static FileError missing(std::string path);
  static FileError read(std::string path, IoError io);
  static FileError invalid(std::string path, std::string reader_text);
  static FileError write(std::string path, IoError io);

  std::string text() const;
};

class CoreError {
 public:
  enum class Kind {
    Io,
    Sqlite,
    Frontmatter,
    NotFound,
    AccessDenied,
    InvalidPath,
    Invalid,
    Embedding,
    NotReady,
    Remote,
    IndexTooNew,
  };

  static CoreError io(IoError e);
  static CoreError io(IoKind kind, std::string message);
  // `code`: SQLite's primary result code when SQLite reported the failure, else 0.
  static CoreError sqlite(std::string message, int code = 0);
  static CoreError frontmatter(std::string path, std::string message);
  static CoreError not_found(std::string what);
  static CoreError access_denied(std::string reason);
  static CoreError invalid_path(std::string path);
  static CoreError invalid(std::string what);
  static CoreError embedding(std::string what);
  static CoreError not_ready();
  static CoreError remote(std::string text);
  static CoreError index_too_new(std::uint32_t found, std::uint32_t supported);
  static CoreError from(const FileError& e);

  Kind kind() const { return kind_; }
  // The io kind of an Io error (other for every other variant).
  IoKind io_kind() const { return io_kind_; }
  // The carried text: the io or SQLite message, the missing note, the reason, the path...
  const std::string& detail() const { return text_; }
  // Sqlite only: SQLite's primary result code (SQLITE_FULL, ...), 0 for the access layer's own.
  int sqlite_code() const { return sqlite_code_; }
  // Frontmatter only: the note's path.
  const std::string& path() const { return path_; }
  std::uint32_t found() const { return found_; }
  std::uint32_t supported() const { return supported_; }

  // The display form: the fixed text of the variant.
  std::string message() const;
  // The variant's name, as its debug form.
  std::string_view kind_name() const;

  bool operator==(const CoreError&) const = default;

 private:
  CoreError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::string path_;
  IoKind io_kind_ = IoKind::other;
  int sqlite_code_ = 0;
  std::uint32_t found_ = 0;
  std::uint32_t supported_ = 0;
};

template <typename T>
using Result = std::expected<T, CoreError>;
using Status = std::expected<void, CoreError>;

inline std::unexpected<CoreError> fail(CoreError e) { return std::unexpected(std::move(e)); }

}  // namespace qv

// Early return of an error: `auto x = QV_TRY(expr);` keeps call sites flat.
#define QV_TRY(expr)                                             \
  __extension__({                                                             \
    auto&& qv_try_result_ = (expr);                              \
    if (!qv_try_result_) return std::unexpected(std::move(qv_try_result_).error()); \
    std::move(qv_try_result_).value();                           \
  })

#define QV_TRY_VOID(expr)                                        \
  do {                                                           \
    auto&& qv_try_result_ = (expr);                              \
    if (!qv_try_result_) return std::unexpected(std::move(qv_try_result_).error()); \
  } while (0)
