// A folder's real tree: what lies below the folder on paths that pass no symbolic link. A cortex
// reads, writes, moves and removes its files only through here, so that a link inside it (to a
// file or a folder, made before or while it is served) never leads a read or a write out of it.
//
// A path is opened below the folder with openat2(RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) where the
// kernel has it, else one name at a time with openat(O_NOFOLLOW), each step judged by what was
// opened rather than by a look beforehand, so a link swapped in between two steps is refused, not
// followed. A link met on the way or at the end of a path is an io error of kind symbolic_link
// whose text names the path and the link; only `entry` reports a link at the end as what it is.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/unique_fd.h"

namespace qv::lib {

// Every `rel` below is a relative path of plain names ("notes/a.md": no root, ".", ".." or empty
// name), as Cortex::resolve leaves them. Other failures are the system's io errors (a missing
// entry: not_found). Thread-safe; holds nothing open between calls.
class RealTree {
 public:
  // `root`: the folder, taken as it is (its own path is the caller's business).
  explicit RealTree(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

  // Opens `rel` with `flags` (O_NOFOLLOW and O_CLOEXEC added; O_CREAT creates in a real folder).
  std::expected<platform::UniqueFd, IoError> open(const std::filesystem::path& rel, int flags, mode_t mode = 0) const;
  // The folder `rel` ("" the root itself) as an O_PATH descriptor; `create` makes missing
  // folders on the way.
  std::expected<platform::UniqueFd, IoError> folder(const std::filesystem::path& rel, bool create) const;
  // The status of the entry at `rel` itself, as lstat gives it: a link there is a link.
  std::expected<struct stat, IoError> entry(const std::filesystem::path& rel) const;
  // The names in the folder `rel` ("" the root), dot-names included, in the file system's order.
  std::expected<std::vector<std::string>, IoError> names(const std::filesystem::path& rel) const;
  // The file's whole content.
  std::expected<std::string, IoError> read(const std::filesystem::path& rel) const;
  // Replaces the file in one step (write_atomic's temporary file, flush and rename), creating
  // missing folders.
  std::expected<void, IoError> write(const std::filesystem::path& rel, std::string_view bytes) const;
  // Creates the file without ever replacing anything: already_exists when the name is taken (a
  // link counts), creating missing folders.
  std::expected<void, IoError> create(const std::filesystem::path& rel, std::string_view bytes) const;
  // Moves a file or folder to `to`, creating the folders that hold it. Nothing is replaced:
  // already_exists when `to` is taken, unless by `from` itself under another letter case (on a
  // file system that ignores case).
  std::expected<void, IoError> rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
  std::expected<void, IoError> remove_file(const std::filesystem::path& rel) const;
  // Removes the folder when it is empty.
  std::expected<void, IoError> remove_folder(const std::filesystem::path& rel) const;
  // Removes the entry at `rel` and, for a folder, everything in it. A link met inside, or at
  // `rel` itself, is removed as the link it is, never followed; one on the way to `rel` is
  // refused. Entries that vanish meanwhile are no error.
  std::expected<void, IoError> remove_tree(const std::filesystem::path& rel) const;

  // Whether openat2 is used where the kernel has it (the default), or every path is opened one
  // name at a time, as on kernels without it: the switch lets tests run the fallback anywhere.
  static void prefer_openat2(bool use);

 private:
  std::filesystem::path root_;
};

// The error of a link met at `link` on the way to `rel` (both relative to the tree's folder):
// "<rel> is a symbolic link" when the link is `rel` itself, else "<rel> goes through the symbolic
// link <link>".
IoError link_error(const std::filesystem::path& rel, const std::filesystem::path& link);

}  // namespace qv::lib
