#include "core/cortex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/atomic_write.h"
#include "base/clock.h"
#include "base/read_file.h"
#include "base/ulid.h"
#include "base/utf8.h"
#include "core/index/lease.h"
#include "core/note/path_text.h"
#include "core/walk.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A drive prefix ('C:', also drive-relative 'C:notes') as Windows reads it.
bool has_drive(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// A read failure of `rel`: missing → NotFound with the caller's text, anything else → Io.
CoreError read_error(const IoError& e, std::string_view rel) {
  if (e.kind == IoKind::not_found) return CoreError::not_found(std::string(rel));
  return CoreError::io(e);
}

}  // namespace

std::shared_ptr<Cortex> Cortex::assemble(CortexParts parts) {
  return std::shared_ptr<Cortex>(new Cortex(std::move(parts)));
}

Cortex::Cortex(CortexParts parts)
    : usage_(std::move(parts.usage)),
      lease_holder_id_(core::new_ulid()),
      embedder_(std::move(parts.embedder)),
      index_(std::move(parts.index)),
      root_(std::move(parts.root)) {}

// The lease goes back first, while the index is still open; the members then close in the
// order of their declaration (reversed): the index first, the usage log last.
Cortex::~Cortex() { index::release_lease(*this); }

Result<fs::path> Cortex::resolve_under(const fs::path& root, std::string_view rel) {
  auto refuse = [&] { return fail(CoreError::invalid_path(std::string(rel))); };
  // A separator at the start makes a rooted path ('/x', '\x', '\\server\share', '\\?\C:\x').
  if (rel.empty() || is_separator(rel.front()) || has_drive(rel)) return refuse();
  // The system cuts a path at its first NUL, so '..\0' would pass the checks below as a name
  // and then act as '..'.
  if (rel.find('\0') != std::string_view::npos) return refuse();
  fs::path out;
  bool first = true;
  std::size_t pos = 0;
  while (pos <= rel.size()) {
    std::size_t end = pos;
    while (end < rel.size() && !is_separator(rel[end])) ++end;
    std::string_view piece = rel.substr(pos, end - pos);
    pos = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") return refuse();
    // Only the top-level private folder is out of reach; '.quillvane' deeper down is a name.
    if (first && piece == ".quillvane") return refuse();
    first = false;
    out /= piece;
  }
  if (first) return refuse();
  return root / out;
}

bool Cortex::exists(std::string_view rel) const {
  auto path = resolve(rel);
  std::error_code ec;
  return path && fs::exists(*path, ec);
}

Result<std::string> Cortex::read_bytes(std::string_view rel) const {
  auto path = QV_TRY(resolve(rel));
  auto bytes = lib::read_file(path);
  if (!bytes) return fail(read_error(bytes.error(), rel));
  return std::move(*bytes);
}

Result<std::string> Cortex::read_text(std::string_view rel) const {
  auto bytes = QV_TRY(read_bytes(rel));
  if (!utf8::valid(bytes)) return fail(CoreError::io(IoKind::invalid_data, "stream did not contain valid UTF-8"));
  return bytes;
}

Status Cortex::write_file(std::string_view rel, std::string_view bytes) const {
  auto path = QV_TRY(resolve(rel));
  if (auto w = lib::write_atomic(path, bytes); !w) return fail(CoreError::io(w.error()));
  return {};
}

Status Cortex::move_file(std::string_view from, std::string_view to) const {
  auto src = QV_TRY(resolve(from));
  auto dst = QV_TRY(resolve(to));
  std::error_code ec;
  fs::create_directories(dst.parent_path(), ec);
  if (ec) return fail(CoreError::io(IoError::from_errno(ec.value())));
  if (::rename(src.c_str(), dst.c_str()) != 0) return fail(read_error(IoError::last(), from));
  return {};
}

std::vector<std::string> Cortex::list_files(std::string_view folder) const {
  std::vector<std::string> out;
  auto start = resolve(folder);
  if (!start) return out;
  core::VisibleWalk walk(*start);
  while (auto entry = walk.next()) {
    if (!*entry || !(*entry)->is_file()) continue;
    if (auto rel = core::relative_path(*this, (*entry)->path)) out.push_back(std::move(*rel));
  }
  return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> Cortex::file_stamp(std::string_view rel) const {
  auto path = resolve(rel);
  if (!path) return std::nullopt;
  struct stat st{};
  if (::stat(path->c_str(), &st) != 0) return std::nullopt;
  const std::int64_t secs = st.st_mtim.tv_sec;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (secs < 0 || secs > (kMax - st.st_mtim.tv_nsec) / 1'000'000'000) return std::nullopt;
  return std::pair<std::int64_t, std::int64_t>{secs * 1'000'000'000 + st.st_mtim.tv_nsec, st.st_size};
}

void Cortex::touch(std::string_view rel) const {
  auto path = resolve(rel);
  if (!path) return;
  int fd = ::open(path->c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(core::now().time_since_epoch()).count();
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  ::futimens(fd, times);
  ::close(fd);
}

void Cortex::wake_embedder() {
  std::lock_guard lock(wake_mutex_);
  if (wake_sender_) wake_sender_->send();  // a worker that has ended is no error
}

void Cortex::set_wake_sender(core::WakeSender sender) {
  std::lock_guard lock(wake_mutex_);
  wake_sender_ = std::move(sender);
}

namespace core {

std::optional<std::string> relative_path(const Cortex& cortex, const fs::path& abs) {
  auto it = abs.begin();
  for (const auto& part : cortex.root()) {
    if (part.empty()) continue;  // a trailing separator of the root
    while (it != abs.end() && it->empty()) ++it;
    if (it == abs.end() || *it != part) return std::nullopt;
    ++it;
  }
  std::string out;
  for (; it != abs.end(); ++it) {
    if (it->empty()) continue;
    if (!out.empty()) out.push_back('/');
    out += path_text(*it);
  }
  return out;
}

}  // namespace core
}  // namespace qv
