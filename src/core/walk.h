// The one walk over a cortex's folders that everyone uses (file lists, the trash, the note walk
// of the sync): depth-first, symbolic links never followed, names beginning with "." hidden below
// the start so that `.quillvane`, `.trash`, `.git` and temporary files stay out of sight.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"

namespace qv::core {

// A file name the cortex hides: it begins with "." and is valid UTF-8.
bool is_hidden_name(const std::filesystem::path& name);

struct WalkEntry {
  std::filesystem::path path;  // the start joined with the names below it
  int depth = 0;               // 0 for the start itself
  std::filesystem::file_type type = std::filesystem::file_type::none;  // the entry's own type (links not followed)

  bool is_dir() const { return type == std::filesystem::file_type::directory; }
  bool is_file() const { return type == std::filesystem::file_type::regular; }
};

class VisibleWalk {
 public:
  explicit VisibleWalk(std::filesystem::path start);
  VisibleWalk(VisibleWalk&&) noexcept;
  VisibleWalk& operator=(VisibleWalk&&) noexcept;
  ~VisibleWalk();

  // The next visible entry, the next error (the walk goes on after it; a folder that cannot be
  // read gives its error and is skipped), or nothing at the end. The start is always returned,
  // even when its own name begins with "."; below it a name that begins with "." is skipped and
  // not descended into. A name that is not valid UTF-8 is never hidden. Entries of one folder
  // come in the order in which the file system lists them.
  std::optional<Result<WalkEntry>> next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The walk's next visible entry: the free-function form of VisibleWalk::next.
inline std::optional<Result<WalkEntry>> next_visible_entry(VisibleWalk& walk) { return walk.next(); }

}  // namespace qv::core
