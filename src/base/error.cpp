/*
 * Builds the error values and their display texts. A failed system call becomes an IoError through
 * last() or from_errno(); a state file's failure is held in a FileError with its path;
 * CoreError::from() folds a FileError into a CoreError, keeping the io kind so callers can still
 * branch on it. Each factory fills just the fields its kind uses and leaves the others at their
 * defaults. Prefixes and paths are joined to the stored parts only when text() or message() is
 * called.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace qv {

// ENOTDIR counts as not_found because a plain file in the middle of a path means the target can't
// exist. No errno here yields write_zero, unexpected_eof or symbolic_link, so an IoError of those
// kinds has to be built directly. With the context "open", ENOENT on Linux gives "open: No such
// file or directory (os error 2)".
IoError IoError::from_errno(int err, std::string_view context) {
  IoKind kind = IoKind::other;
  switch (err) {
    case ENOENT: case ENOTDIR: kind = IoKind::not_found; break;
    case EACCES: case EPERM: kind = IoKind::permission_denied; break;
    case EEXIST: kind = IoKind::already_exists; break;
    case EINVAL: case ENAMETOOLONG: kind = IoKind::invalid_input; break;
    case EILSEQ: kind = IoKind::invalid_data; break;
    case EAGAIN: kind = IoKind::would_block; break;
    case ETIMEDOUT: kind = IoKind::timed_out; break;
    case EINTR: kind = IoKind::interrupted; break;
    case EPIPE: kind = IoKind::broken_pipe; break;
    default: break;
  }
  char buf[256];
  // GNU strerror_r returns the message pointer, which may or may not be buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  std::string message;
  if (!context.empty()) {
    message.append(context);
    message.append(": ");
  }
  message.append(text);
  message.append(" (os error ");
  message.append(std::to_string(err));
  message.append(")");
  return IoError{kind, std::move(message)};
}

// Call it straight after the failed call, since a later library call may overwrite errno.
IoError IoError::last(std::string_view context) { return from_errno(errno, context); }

FileError FileError::missing(std::string path) { return {Kind::Missing, std::move(path), {}, {}}; }
FileError FileError::read(std::string path, IoError io) { return {Kind::Read, std::move(path), std::move(io), {}}; }
FileError FileError::invalid(std::string path, std::string reader_text) {
  return {Kind::Invalid, std::move(path), {}, std::move(reader_text)};
}
FileError FileError::write(std::string path, IoError io) { return {Kind::Write, std::move(path), std::move(io), {}}; }

std::string FileError::text() const {
  switch (kind) {
    case Kind::Missing: return path + " doesn't exist";
    case Kind::Read: return "couldn't read " + path + ": " + io.message;
    case Kind::Invalid: return path + " isn't valid: " + reader;
    case Kind::Write: return "couldn't write " + path + ": " + io.message;
  }
  return {};
}

// Only the message is moved out of e, so its kind is still intact when it is read afterwards.
CoreError CoreError::io(IoError e) {
  CoreError c(Kind::Io, std::move(e.message));
  c.io_kind_ = e.kind;
  return c;
}
CoreError CoreError::io(IoKind kind, std::string message) { return io(IoError{kind, std::move(message)}); }
CoreError CoreError::sqlite(std::string message, int code) {
  CoreError e{Kind::Sqlite, std::move(message)};
  e.sqlite_code_ = code;
  return e;
}
CoreError CoreError::frontmatter(std::string path, std::string message) {
  CoreError c(Kind::Frontmatter, std::move(message));
  c.path_ = std::move(path);
  return c;
}
CoreError CoreError::not_found(std::string what) { return {Kind::NotFound, std::move(what)}; }
CoreError CoreError::access_denied(std::string reason) { return {Kind::AccessDenied, std::move(reason)}; }
CoreError CoreError::invalid_path(std::string path) { return {Kind::InvalidPath, std::move(path)}; }
CoreError CoreError::invalid(std::string what) { return {Kind::Invalid, std::move(what)}; }
CoreError CoreError::embedding(std::string what) { return {Kind::Embedding, std::move(what)}; }
CoreError CoreError::not_ready() { return {Kind::NotReady, {}}; }
CoreError CoreError::remote(std::string text) { return {Kind::Remote, std::move(text)}; }
// The text stays empty, so detail() says nothing for this kind; the two versions reach the reader
// through message().
CoreError CoreError::index_too_new(std::uint32_t found, std::uint32_t supported) {
  CoreError c(Kind::IndexTooNew, {});
  c.found_ = found;
  c.supported_ = supported;
  return c;
}

// A missing file carries no io error of its own, so its kind is named here, while Read and Write
// pass theirs on. The path is already part of text(), so message() then gives, for example, "io
// error: a.json doesn't exist".
CoreError CoreError::from(const FileError& e) {
  switch (e.kind) {
    case FileError::Kind::Missing: return io(IoKind::not_found, e.text());
    case FileError::Kind::Read:
    case FileError::Kind::Write: return io(e.io.kind, e.text());
    case FileError::Kind::Invalid: return invalid(e.text());
  }
  return invalid(e.text());
}

std::string CoreError::message() const {
  switch (kind_) {
    case Kind::Io: return "io error: " + text_;
    case Kind::Sqlite: return "index error: " + text_;
    case Kind::Frontmatter: return "invalid frontmatter in " + path_ + ": " + text_;
    case Kind::NotFound: return "note not found: " + text_;
    case Kind::AccessDenied: return "access denied: " + text_;
    case Kind::InvalidPath: return "invalid path: " + text_;
    case Kind::Invalid: return "invalid input: " + text_;
    case Kind::Embedding: return "embedding failed: " + text_;
    case Kind::NotReady: return "embedding model is not ready yet";
    case Kind::Remote: return text_;
    case Kind::IndexTooNew:
      return "this cortex's index was written by a newer Quillvane (index version " + std::to_string(found_) +
             ", this build reads up to " + std::to_string(supported_) + "): update Quillvane and quillvane";
  }
  return text_;
}

std::string_view CoreError::kind_name() const {
  // Indexed by the enum's value, so the names must stay in the order of CoreError::Kind; a kind
  // added there needs its name at the same place here.
  static constexpr std::string_view names[] = {"Io",       "Sqlite",   "Frontmatter", "NotFound",
                                               "AccessDenied", "InvalidPath", "Invalid", "Embedding",
                                               "NotReady", "Remote",   "IndexTooNew"};
  return names[static_cast<int>(kind_)];
}

}  // namespace qv
