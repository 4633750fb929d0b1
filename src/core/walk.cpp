#include "core/walk.h"

#include <deque>
#include <memory>

#include "base/utf8.h"
#include "core/note/path_text.h"

namespace qv::core {
namespace fs = std::filesystem;

namespace {

CoreError walk_error(const std::error_code& ec) { return CoreError::io(IoError::from_errno(ec.value())); }

struct Level {
  fs::directory_iterator it;
  int depth;  // depth of the entries of this folder
};

// The entry's own type (links not followed), from the folder listing where the file system
// gives it there, so that most entries cost no system call of their own.
fs::file_type own_type(const fs::directory_entry& entry, std::error_code& ec) {
  if (entry.is_symlink(ec)) return fs::file_type::symlink;
  if (ec) return fs::file_type::none;
  // Not a link: the type the entry has cached (or looks up) is its own.
  if (entry.is_directory(ec)) return fs::file_type::directory;
  if (ec) return fs::file_type::none;
  if (entry.is_regular_file(ec)) return fs::file_type::regular;
  if (ec) return fs::file_type::none;
  return entry.symlink_status(ec).type();
}

}  // namespace

bool is_hidden_name(const fs::path& name) {
  const std::string& n = name.native();
  return !n.empty() && n.front() == '.' && utf8::valid(n);
}

struct VisibleWalk::Impl {
  fs::path start;
  bool started = false;
  std::vector<Level> stack;
  std::deque<CoreError> errors;  // reported before the walk goes on

  void descend(const fs::path& dir, int depth) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
      errors.push_back(walk_error(ec));
      return;
    }
    stack.push_back({std::move(it), depth});
  }

  std::optional<Result<WalkEntry>> next() {
    for (;;) {
      if (!errors.empty()) {
        CoreError e = std::move(errors.front());
        errors.pop_front();
        return Result<WalkEntry>(std::unexpected(std::move(e)));
      }
      if (!started) {
        started = true;
        std::error_code ec;
        auto st = fs::symlink_status(start, ec);
        if (ec) return Result<WalkEntry>(std::unexpected(walk_error(ec)));
        WalkEntry entry{start, 0, st.type()};
        if (entry.is_dir()) descend(start, 1);
        return entry;
      }
      if (stack.empty()) return std::nullopt;
      Level& top = stack.back();
      if (top.it == fs::directory_iterator()) {
        stack.pop_back();
        continue;
      }
      const int depth = top.depth;
      std::error_code ec;
      const fs::file_type type = own_type(*top.it, ec);
      WalkEntry entry{top.it->path(), depth, type};
      std::error_code inc;
      top.it.increment(inc);
      if (inc) {
        // The folder cannot be read any further: report it once and leave it.
        stack.pop_back();
        errors.push_back(walk_error(inc));
      }
      if (is_hidden_name(entry.path.filename())) continue;
      if (ec) {
        errors.push_front(walk_error(ec));
        continue;
      }
      if (entry.is_dir()) descend(entry.path, depth + 1);
      return entry;
    }
  }
};

VisibleWalk::VisibleWalk(fs::path start) : impl_(std::make_unique<Impl>()) { impl_->start = std::move(start); }
VisibleWalk::VisibleWalk(VisibleWalk&&) noexcept = default;
VisibleWalk& VisibleWalk::operator=(VisibleWalk&&) noexcept = default;
VisibleWalk::~VisibleWalk() = default;

std::optional<Result<WalkEntry>> VisibleWalk::next() { return impl_->next(); }

}  // namespace qv::core
