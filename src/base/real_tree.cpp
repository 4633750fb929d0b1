#include "base/real_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/atomic_write.h"
#include "base/read_file.h"

namespace qv::lib {
namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

// Cleared for good when the kernel answers openat2 with ENOSYS (or by the tests' switch).
std::atomic<bool> use_openat2{true};

std::unexpected<IoError> failure(int err) { return std::unexpected(IoError::from_errno(err)); }
std::unexpected<IoError> last_failure() { return failure(errno); }

bool is_link_at(int dir, const fs::path& name) {
  struct stat st{};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Judges what an open gave: O_PATH with O_NOFOLLOW opens a link at the end as the link itself.
std::expected<UniqueFd, IoError> checked(UniqueFd fd, int flags, const fs::path& shown, const fs::path& rel) {
  if (!(flags & O_PATH)) return fd;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return last_failure();
  if (S_ISLNK(st.st_mode)) return std::unexpected(link_error(shown, rel));
  if ((flags & O_DIRECTORY) && !S_ISDIR(st.st_mode)) return failure(ENOTDIR);
  return fd;
}

// The names of `rel`, which must all be plain: no root, "." or "..", and at least one.
std::expected<std::vector<fs::path>, IoError> plain_names(const fs::path& rel) {
  std::vector<fs::path> names;
  for (const auto& name : rel) {
    if (name.empty()) continue;  // a trailing separator
    if (name == "." || name == ".." || name.has_root_directory()) return failure(EINVAL);
    names.push_back(name);
  }
  if (names.empty()) return failure(EINVAL);
  return names;
}

// Opens `rel` below `dir` one name at a time, each folder with O_PATH | O_NOFOLLOW and judged by
// fstat after the open; with `create`, a missing folder on the way (and at the end, for an
// O_DIRECTORY open) is made first. Errors name `shown`, the path the caller asked for.
std::expected<UniqueFd, IoError> by_steps(int dir, const fs::path& rel, int flags, mode_t mode, bool create,
                                          const fs::path& shown) {
  auto plain = plain_names(rel);
  if (!plain) return std::unexpected(plain.error());
  const std::vector<fs::path>& names = *plain;
  UniqueFd held;
  int at = dir;
  fs::path done;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    done /= names[i];
    if (create && ::mkdirat(at, names[i].c_str(), 0777) != 0 && errno != EEXIST) return last_failure();
    UniqueFd step(::openat(at, names[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (step.get() < 0) return last_failure();
    auto folder = checked(std::move(step), O_PATH | O_DIRECTORY, shown, done);
    if (!folder) return std::unexpected(folder.error());
    held = std::move(*folder);
    at = held.get();
  }
  const fs::path& last = names.back();
  if (create && (flags & O_DIRECTORY) && ::mkdirat(at, last.c_str(), 0777) != 0 && errno != EEXIST) {
    return last_failure();
  }
  UniqueFd fd(::openat(at, last.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
  if (fd.get() < 0) {
    const int err = errno;
    // O_NOFOLLOW refuses a link at the end with ELOOP, or ENOTDIR with O_DIRECTORY.
    if ((err == ELOOP || err == ENOTDIR) && is_link_at(at, last)) return std::unexpected(link_error(shown, rel));
    return failure(err);
  }
  return checked(std::move(fd), flags, shown, rel);
}

std::expected<UniqueFd, IoError> beneath(int dir, const fs::path& rel, int flags, mode_t mode, const fs::path& shown) {
  if (auto plain = plain_names(rel); !plain) return std::unexpected(plain.error());
  if (use_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;  // openat2 refuses a mode it has no use for
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return checked(UniqueFd(static_cast<int>(fd)), flags, shown, rel);
    const int err = errno;
    if (err == ENOSYS) use_openat2.store(false);
    // A link on the way (ELOOP, or ENOTDIR for a folder), a resolution raced by a rename
    // (EAGAIN), or a sandbox that refuses the call: the steps name the link or open the path.
    if (err != ENOSYS && err != ELOOP && err != ENOTDIR && err != EAGAIN && err != EPERM) return failure(err);
  }
  return by_steps(dir, rel, flags, mode, false, shown);
}

std::expected<UniqueFd, IoError> open_root(const fs::path& root) {
  UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return last_failure();
  return fd;
}

// The real folder holding `rel`, and the name of `rel` in it.
struct Spot {
  UniqueFd folder;
  fs::path name;
};

}  // namespace

IoError link_error(const fs::path& rel, const fs::path& link) {
  if (rel == link) return IoError{IoKind::symbolic_link, rel.string() + " is a symbolic link"};
  return IoError{IoKind::symbolic_link, rel.string() + " goes through the symbolic link " + link.string()};
}

void RealTree::prefer_openat2(bool use) { use_openat2.store(use); }

std::expected<UniqueFd, IoError> RealTree::open(const fs::path& rel, int flags, mode_t mode) const {
  auto root = open_root(root_);
  if (!root) return root;
  return beneath(root->get(), rel, flags, mode, rel);
}

namespace {

std::expected<UniqueFd, IoError> folder_below(const fs::path& root_path, const fs::path& rel, bool create,
                                              const fs::path& shown) {
  auto root = open_root(root_path);
  if (!root || rel.empty()) return root;
  auto fd = beneath(root->get(), rel, O_PATH | O_DIRECTORY, 0, shown);
  if (fd || !create || fd.error().kind != IoKind::not_found) return fd;
  return by_steps(root->get(), rel, O_PATH | O_DIRECTORY, 0, true, shown);
}

std::expected<Spot, IoError> spot(const fs::path& root, const fs::path& rel, bool create) {
  fs::path name = rel.filename();
  if (name.empty() || name == "." || name == "..") return failure(EINVAL);
  auto folder = folder_below(root, rel.parent_path(), create, rel);
  if (!folder) return std::unexpected(folder.error());
  return Spot{std::move(*folder), std::move(name)};
}

// The entry's own status, a link not followed.
std::expected<struct stat, IoError> status(const Spot& at) {
  struct stat st{};
  if (::fstatat(at.folder.get(), at.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_failure();
  return st;
}

// The spot of an existing entry that is not a link, with its status.
std::expected<std::pair<Spot, struct stat>, IoError> existing(const fs::path& root, const fs::path& rel) {
  auto at = spot(root, rel, false);
  if (!at) return std::unexpected(at.error());
  auto st = status(*at);
  if (!st) return std::unexpected(st.error());
  if (S_ISLNK(st->st_mode)) return std::unexpected(link_error(rel, rel));
  return std::pair{std::move(*at), *st};
}

}  // namespace

std::expected<UniqueFd, IoError> RealTree::folder(const fs::path& rel, bool create) const {
  return folder_below(root_, rel, create, rel);
}

std::expected<struct stat, IoError> RealTree::entry(const fs::path& rel) const {
  auto at = spot(root_, rel, false);
  if (!at) return std::unexpected(at.error());
  return status(*at);
}

std::expected<std::vector<std::string>, IoError> RealTree::names(const fs::path& rel) const {
  auto root = open_root(root_);
  if (!root) return std::unexpected(root.error());
  std::expected<UniqueFd, IoError> fd = rel.empty() ? UniqueFd(::openat(root->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
                                                     : beneath(root->get(), rel, O_RDONLY | O_DIRECTORY, 0, rel);
  if (!fd) return std::unexpected(fd.error());
  if (fd->get() < 0) return last_failure();
  DIR* dir = ::fdopendir(fd->get());
  if (!dir) return last_failure();
  (void)fd->release();  // the stream owns it now
  std::vector<std::string> out;
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return failure(err);
  return out;
}

std::expected<std::string, IoError> RealTree::read(const fs::path& rel) const {
  auto fd = open(rel, O_RDONLY);
  if (!fd) return std::unexpected(fd.error());
  return read_all(fd->get());
}

std::expected<void, IoError> RealTree::write(const fs::path& rel, std::string_view bytes) const {
  auto at = spot(root_, rel, true);
  if (!at) return std::unexpected(at.error());
  // A link swapped in after this look is replaced by the rename, never written through.
  if (is_link_at(at->folder.get(), at->name)) return std::unexpected(link_error(rel, rel));
  return write_atomic_at(at->folder.get(), at->name, bytes);
}

std::expected<void, IoError> RealTree::create(const fs::path& rel, std::string_view bytes) const {
  auto at = spot(root_, rel, true);
  if (!at) return std::unexpected(at.error());
  return write_new_at(at->folder.get(), at->name, bytes);
}

std::expected<void, IoError> RealTree::rename(const fs::path& from, const fs::path& to) const {
  auto source = existing(root_, from);
  if (!source) return std::unexpected(source.error());
  auto target = spot(root_, to, true);
  if (!target) {
    // A folder on the way to `to` that cannot be made is no missing `from`.
    IoError e = target.error();
    if (e.kind == IoKind::not_found) e.kind = IoKind::other;
    return std::unexpected(std::move(e));
  }
  auto& [src, st] = *source;
  auto moved = rename_no_replace_at(src.folder.get(), src.name, target->folder.get(), target->name);
  if (moved || moved.error().kind != IoKind::already_exists) return moved;
  const auto there = status(*target);
  if (!there || there->st_dev != st.st_dev || there->st_ino != st.st_ino) return moved;
  if (::renameat(src.folder.get(), src.name.c_str(), target->folder.get(), target->name.c_str()) != 0) {
    return last_failure();
  }
  return {};
}

std::expected<void, IoError> RealTree::remove_file(const fs::path& rel) const {
  auto at = existing(root_, rel);
  if (!at) return std::unexpected(at.error());
  if (::unlinkat(at->first.folder.get(), at->first.name.c_str(), 0) != 0) return last_failure();
  return {};
}

std::expected<void, IoError> RealTree::remove_folder(const fs::path& rel) const {
  auto at = existing(root_, rel);
  if (!at) return std::unexpected(at.error());
  if (::unlinkat(at->first.folder.get(), at->first.name.c_str(), AT_REMOVEDIR) != 0) return last_failure();
  return {};
}

namespace {

// A failure of a removal, unless what it removed had gone already.
std::expected<void, IoError> unless_gone() {
  if (errno == ENOENT) return {};
  return last_failure();
}

// The names in the open folder `dir`.
std::expected<std::vector<std::string>, IoError> names_in(int dir) {
  const int copy = ::dup(dir);
  if (copy < 0) return last_failure();
  DIR* listing = ::fdopendir(copy);
  if (!listing) {
    const int err = errno;
    ::close(copy);
    return failure(err);
  }
  std::vector<std::string> out;
  while (const dirent* e = ::readdir(listing)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  ::closedir(listing);
  return out;
}

// Removes `name` in the folder `dir`: a real folder after what it holds, anything else (a link
// included) as it is. A folder swapped for a link between the look and the open is refused by
// O_NOFOLLOW and then removed as the link.
std::expected<void, IoError> remove_below(int dir, const std::string& name) {
  struct stat st{};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return unless_gone();
  if (S_ISDIR(st.st_mode)) {
    UniqueFd folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder) {
      auto names = names_in(folder.get());
      if (!names) return std::unexpected(names.error());
      for (const auto& inside : *names) {
        if (auto removed = remove_below(folder.get(), inside); !removed) return removed;
      }
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return unless_gone();
      return {};
    }
    if (errno != ELOOP && errno != ENOTDIR) return unless_gone();
  }
  if (::unlinkat(dir, name.c_str(), 0) != 0) return unless_gone();
  return {};
}

}  // namespace

std::expected<void, IoError> RealTree::remove_tree(const fs::path& rel) const {
  auto at = spot(root_, rel, false);
  if (!at) return std::unexpected(at.error());
  return remove_below(at->folder.get(), at->name.string());
}

}  // namespace qv::lib
