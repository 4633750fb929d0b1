#include "base/atomic_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/ulid.h"
#include "platform/unique_fd.h"

namespace qv::lib {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40;
constexpr int kRenameRetries = 10;

// The file a write to `target` lands in: the end of its chain of symbolic links, or the target
// itself when the chain is longer than we follow (a loop, most likely).
fs::path follow_links(const fs::path& target) {
  fs::path current = target;
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    fs::path dest = fs::read_symlink(current, ec);
    if (ec) return current;
    current = dest.is_absolute() || !current.has_parent_path() ? dest : current.parent_path() / dest;
  }
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(current, ec)) ? target : current;
}

// Splits off the final name, ignoring trailing separators and "." components as path
// normalisation does; no name (a trailing "..", a bare root, nothing) gives false.
bool split_name(const fs::path& p, fs::path& folder, fs::path& name) {
  fs::path rest = p;
  while (!rest.empty()) {
    fs::path last = rest.filename();
    if (last.empty() || last == ".") {
      if (rest == rest.parent_path()) break;  // a root
      rest = rest.parent_path();
      continue;
    }
    if (last == "..") return false;
    name = last;
    folder = rest.parent_path();
    if (folder.empty()) folder = ".";
    return true;
  }
  return false;
}

std::unexpected<IoError> last_error() { return std::unexpected(IoError::last()); }

std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return std::unexpected(IoError{IoKind::write_zero, "failed to write whole buffer"});
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The entry `name` of the folder `dir` itself, links not followed.
bool stat_entry(int dir, const fs::path& name, struct stat& st) {
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::expected<void, IoError> write_temp(int dir, const fs::path& tmp, const fs::path& dest, std::string_view bytes,
                                        FileAccess access, bool& created) {
  struct stat st{};
  const bool existing = access == FileAccess::inherit && stat_entry(dir, dest, st) && S_ISREG(st.st_mode);
  const mode_t create_mode = access == FileAccess::owner_only ? 0600 : 0666;
  platform::UniqueFd fd(::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
  if (fd.get() < 0) return last_error();
  created = true;
  // The umask applies to new files only; a replaced file keeps exactly the bits it had.
  if (existing && ::fchmod(fd.get(), st.st_mode & 07777) != 0) return last_error();
  // A file of another owner (a user's settings rewritten by root) keeps its owner and group;
  // where that is not allowed the new file stays ours, as any other writer would leave it.
  if (existing && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    if (::fchown(fd.get(), st.st_uid, st.st_gid) == 0) (void)::fchmod(fd.get(), st.st_mode & 07777);
  }
  if (auto w = write_all(fd.get(), bytes); !w) return w;
  if (::fsync(fd.get()) != 0) return last_error();
  fd.reset();  // fsync has reported any write-back error already
  return {};
}

// Writes and flushes the temporary file. It is always a new file (O_EXCL: never an existing file
// or a planted link); on failure it is removed again.
std::expected<void, IoError> fill_temp(int dir, const fs::path& tmp, const fs::path& dest, std::string_view bytes,
                                       FileAccess access) {
  bool created = false;
  auto done = write_temp(dir, tmp, dest, bytes, access, created);
  if (!done && created) ::unlinkat(dir, tmp.c_str(), 0);
  return done;
}

std::expected<void, IoError> rename_with_retry(int dir, const fs::path& from, const fs::path& to) {
  for (int attempt = 0;; ++attempt) {
    if (::renameat(dir, from.c_str(), dir, to.c_str()) == 0) return {};
    const int err = errno;
    // A rename over an open file succeeds here; only a busy target (a mount point, a running
    // program on some file systems) is worth a short wait.
    if ((err != EBUSY && err != ETXTBSY) || attempt == kRenameRetries) {
      return std::unexpected(IoError::from_errno(err));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (attempt + 1)));
  }
}

std::expected<void, IoError> place_new(int dir, const fs::path& from, const fs::path& to) {
  return rename_no_replace_at(dir, from, dir, to);
}

// Makes the rename itself durable. File systems that cannot sync a folder say so with EINVAL;
// that is no reason to report a write that happened as failed.
std::expected<void, IoError> sync_folder(int dir) {
  platform::UniqueFd fd(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  if (::fsync(fd.get()) != 0 && errno == EIO) return last_error();
  return {};
}

// Writes the bytes to a fresh temporary file beside `name` in the folder `dir`, then `place`
// moves it to `name`.
using Place = std::expected<void, IoError> (*)(int dir, const fs::path& tmp, const fs::path& dest);
std::expected<void, IoError> write_via_temp(int dir, const fs::path& name, std::string_view bytes, FileAccess access,
                                            Place place) {
  const fs::path tmp = "." + name.string() + "." + core::new_ulid() + ".tmp";
  if (auto filled = fill_temp(dir, tmp, name, bytes, access); !filled) return filled;
  if (auto placed = place(dir, tmp, name); !placed) {
    ::unlinkat(dir, tmp.c_str(), 0);
    return placed;
  }
  return sync_folder(dir);
}

// The same for a path: its folder is created when missing and then opened (links followed).
std::expected<void, IoError> write_via_temp(const fs::path& dest, std::string_view bytes, FileAccess access,
                                            Place place) {
  fs::path folder, name;
  if (!split_name(dest, folder, name)) {
    return std::unexpected(IoError{IoKind::invalid_input, dest.string() + " isn't a file path"});
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(IoError::from_errno(ec.value()));
  platform::UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return last_error();
  return write_via_temp(dir.get(), name, bytes, access, place);
}

}  // namespace

std::expected<void, IoError> write_new(const fs::path& target, std::string_view bytes) {
  return write_via_temp(target, bytes, FileAccess::inherit, place_new);
}

std::expected<void, IoError> write_atomic(const fs::path& target, std::string_view bytes, FileAccess access) {
  return write_via_temp(follow_links(target), bytes, access, rename_with_retry);
}

std::expected<void, IoError> write_new_at(int dir, const fs::path& name, std::string_view bytes) {
  return write_via_temp(dir, name, bytes, FileAccess::inherit, place_new);
}

std::expected<void, IoError> write_atomic_at(int dir, const fs::path& name, std::string_view bytes) {
  return write_via_temp(dir, name, bytes, FileAccess::inherit, rename_with_retry);
}

std::expected<void, IoError> rename_no_replace(const fs::path& from, const fs::path& to) {
  return rename_no_replace_at(AT_FDCWD, from, AT_FDCWD, to);
}

// File systems without RENAME_NOREPLACE get the same guarantee for a file from link(), which
// never replaces either; a folder, which cannot be linked, is moved when the name is free.
std::expected<void, IoError> rename_no_replace_at(int from_dir, const fs::path& from, int to_dir, const fs::path& to) {
  if (::renameat2(from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  struct stat st{};
  if (stat_entry(from_dir, from, st) && S_ISDIR(st.st_mode)) {
    if (stat_entry(to_dir, to, st)) return std::unexpected(IoError::from_errno(EEXIST));
    if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) return last_error();
    return {};
  }
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return last_error();
  ::unlinkat(from_dir, from.c_str(), 0);
  return {};
}

}  // namespace qv::lib
