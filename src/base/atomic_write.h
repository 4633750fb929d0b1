// The one routine that replaces a file on disk: notes, assets and every JSON state file. The new
// content goes to a fresh temporary file beside the target, is flushed to disk, and a rename puts
// it in the target's place, so readers see the old content or the new one, never a mix, and a
// crash never leaves a half-written file.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace qv::lib {

enum class FileAccess {
  // The target's current permission bits; a new file gets 0666 less the umask.
  inherit,
  // 0600 whatever the target had: files that hold tokens or keys.
  owner_only,
};

// Writes `bytes` to `target` (absolute or relative to the current folder) in one step.
// Symbolic links are followed (at most 40): the link stays and its destination gets the content.
// Missing folders are created. Errors: the io error that stopped the write, unchanged; a target
// without a final name ('notes/..') is invalid-input "<path> isn't a file path". On failure the
// target keeps its old content and no temporary file remains. Thread-safe; holds no state.
std::expected<void, IoError> write_atomic(const std::filesystem::path& target, std::string_view bytes,
                                          FileAccess access = FileAccess::inherit);

// Creates `target` with `bytes` without ever replacing anything: the content is written and
// flushed to a temporary file beside it, then linked into place only if the name is free.
// Links are not followed (a link at `target` counts as taken). Errors: already_exists when the
// name is taken (nothing changes), else the io error that stopped it; no temporary file remains.
std::expected<void, IoError> write_new(const std::filesystem::path& target, std::string_view bytes);

// Moves `from` to the free name `to`, never replacing a file there. Errors: already_exists
// when `to` is taken, else the io error of the move.
std::expected<void, IoError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// The same three inside open folders: each name is a single entry of the folder descriptor
// beside it, and nothing is followed (a link at the name is replaced by write_atomic_at, never
// written through). The caller has opened the folders as it sees fit (lib::RealTree does it
// without passing a link).
std::expected<void, IoError> write_atomic_at(int dir, const std::filesystem::path& name, std::string_view bytes);
std::expected<void, IoError> write_new_at(int dir, const std::filesystem::path& name, std::string_view bytes);
std::expected<void, IoError> rename_no_replace_at(int from_dir, const std::filesystem::path& from, int to_dir,
                                                  const std::filesystem::path& to);

}  // namespace qv::lib
