/*
 * Gives access by relative path to the files under one root folder, and holds the index, embedder
 * and usage log that go with it. Path texts from callers pass through relative, a check on the
 * text alone, before files_ acts on them, and its failures are turned into CoreError or an empty
 * result. Content writes ask check_writable before touching the disk. The wake sender has its own
 * mutex, separate from the one for the index.
 */
#include "core/cortex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "base/clock.h"
#include "base/ulid.h"
#include "base/utf8.h"
#include "core/index/index.h"
#include "core/index/lease.h"
#include "core/index/wal_checkpoint.h"
#include "core/note/path_text.h"
#include "core/usage.h"
#include "core/walk.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// A drive prefix ('C:', also drive-relative 'C:notes') as Windows reads it.
bool has_drive(std::string_view text) {
  // One letter and a colon are enough, so a note named 'a:b.md' is refused as well, while
  // 'ab:c.md' passes.
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// A failure of a file operation on `rel`: missing → NotFound with the caller's text, a link →
// InvalidPath naming it, anything else → Io.
CoreError file_error(const IoError& e, std::string_view rel) {
  if (e.kind == IoKind::not_found) return CoreError::not_found(std::string(rel));
  if (e.kind == IoKind::symbolic_link) return CoreError::invalid_path(e.message);
  return CoreError::io(e);
}

// The same for writes, where a missing folder is no missing note.
CoreError write_error(const IoError& e) {
  if (e.kind == IoKind::symbolic_link) return CoreError::invalid_path(e.message);
  return CoreError::io(e);
}

std::filesystem::file_type type_of_mode(mode_t mode) {
  using T = std::filesystem::file_type;
  if (S_ISREG(mode)) return T::regular;
  if (S_ISDIR(mode)) return T::directory;
  if (S_ISLNK(mode)) return T::symlink;
  if (S_ISFIFO(mode)) return T::fifo;
  if (S_ISSOCK(mode)) return T::socket;
  if (S_ISBLK(mode)) return T::block;
  if (S_ISCHR(mode)) return T::character;
  return T::unknown;
}

}  // namespace

std::shared_ptr<Cortex> Cortex::assemble(CortexParts parts) {
  return std::shared_ptr<Cortex>(new Cortex(std::move(parts)));
}

// Members initialise in the order of their declaration, so root_ must be declared before files_,
// which is built from it; parts.root has been moved from by then.
Cortex::Cortex(CortexParts parts)
    : usage_(std::move(parts.usage)),
      lease_holder_id_(core::new_ulid()),
      embedder_(std::move(parts.embedder)),
      index_(std::move(parts.index)),
      root_(std::move(parts.root)),
      files_(root_) {
  root_identity_ = folder_identity(root_);
}

// The lease goes back first, while the index is still open; the members then close in the
// order of their declaration (reversed): the index first, the usage log last.
void Cortex::release_index_memory() {
  if (!index_) return;
  // Only tries the lock: when the index is in use the call returns at once and frees nothing,
  // instead of making the caller wait.
  std::unique_lock lock(index_mutex_, std::try_to_lock);
  if (!lock) return;
  index_->db().release_memory();
  for (sqlite::Connection& reader : index_->readers) reader.release_memory();
}

// The body runs before any member is destroyed, so release_lease still gets a whole Cortex and the
// last call an open connection. The index may be null here.
Cortex::~Cortex() {
  stop_call_writer();
  index::release_lease(*this);
  if (index_) index::keep_log_at_close_without_room(index_->db());
}

// Looks only at the text, so a path to nothing passes. Both separators count, and empty or '.'
// pieces vanish: 'a//./b\c.md' becomes 'a/b/c.md'. A '..' is refused even where it would stay
// inside, as in 'a/../b'.
Result<fs::path> Cortex::relative(std::string_view rel) {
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
    // Skipping comes before `first` changes, so './.quillvane' is still recognised as the
    // top-level folder.
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") return refuse();
    // Only the top-level private folder is out of reach; '.quillvane' deeper down is a name.
    if (first && piece == ".quillvane") return refuse();
    first = false;
    out /= piece;
  }
  // No piece was kept, as with '.' or './', which would name the root itself.
  if (first) return refuse();
  return out;
}

// Joining with a rooted path would replace `root` altogether; relative refuses those, so the
// result begins with `root`. Links on the way are not examined.
Result<fs::path> Cortex::resolve_under(const fs::path& root, std::string_view rel) {
  return root / QV_TRY(relative(rel));
}

Result<fs::file_type> Cortex::type_of(std::string_view rel) const {
  auto path = QV_TRY(relative(rel));
  auto st = files_.entry(path);
  if (!st) return fail(file_error(st.error(), rel));
  // A link comes back as an error, never as a type, so exists says false for it.
  if (S_ISLNK(st->st_mode)) return fail(file_error(lib::link_error(path, path), rel));
  return type_of_mode(st->st_mode);
}

bool Cortex::exists(std::string_view rel) const { return type_of(rel).has_value(); }

// Unlike exists, this counts a link as present: the name is occupied even though the link is not
// followed.
bool Cortex::taken(std::string_view rel) const {
  auto path = relative(rel);
  return path && files_.entry(*path).has_value();
}

// Compares device and inode, not text, so hard links and different spellings of one path match.
// False also when either entry cannot be looked up.
bool Cortex::same_file(std::string_view a, std::string_view b) const {
  auto pa = relative(a), pb = relative(b);
  if (!pa || !pb) return false;
  auto sa = files_.entry(*pa), sb = files_.entry(*pb);
  return sa && sb && sa->st_dev == sb->st_dev && sa->st_ino == sb->st_ino;
}

Result<std::string> Cortex::read_bytes(std::string_view rel) const {
  auto bytes = files_.read(QV_TRY(relative(rel)));
  if (!bytes) return fail(file_error(bytes.error(), rel));
  return std::move(*bytes);
}

Result<std::string> Cortex::read_text(std::string_view rel) const {
  auto bytes = QV_TRY(read_bytes(rel));
  // One invalid byte fails the whole read; nothing is replaced. read_bytes returns such content as
  // it is.
  if (!utf8::valid(bytes)) return fail(CoreError::io(IoKind::invalid_data, "stream did not contain valid UTF-8"));
  return bytes;
}

Status Cortex::write_file(std::string_view rel, std::string_view bytes) const {
  QV_TRY_VOID(check_writable(rel));
  if (auto w = files_.write(QV_TRY(relative(rel)), bytes); !w) return fail(write_error(w.error()));
  return {};
}

Status Cortex::create_file(std::string_view rel, std::string_view bytes) const {
  QV_TRY_VOID(check_writable(rel));
  if (auto w = files_.create(QV_TRY(relative(rel)), bytes); !w) return fail(write_error(w.error()));
  return {};
}

Status Cortex::move_file(std::string_view from, std::string_view to) const {
  auto src = QV_TRY(relative(from));
  auto dst = QV_TRY(relative(to));
  QV_TRY_VOID(check_writable(from));
  auto moved = files_.rename(src, dst);
  if (moved) return {};
  // Here the error names the target, since that is what stands in the way; other failures name the
  // source.
  if (moved.error().kind == IoKind::already_exists) return fail(CoreError::invalid(std::string(to) + " already exists"));
  return fail(file_error(moved.error(), from));
}

Status Cortex::remove_file(std::string_view rel) const {
  if (auto r = files_.remove_file(QV_TRY(relative(rel))); !r) return fail(file_error(r.error(), rel));
  return {};
}

Status Cortex::remove_folder(std::string_view rel) const {
  if (auto r = files_.remove_folder(QV_TRY(relative(rel))); !r) return fail(file_error(r.error(), rel));
  return {};
}

Status Cortex::make_folder(std::string_view rel) const {
  QV_TRY_VOID(check_writable(rel));
  if (auto made = files_.folder(QV_TRY(relative(rel)), true); !made) return fail(write_error(made.error()));
  return {};
}

// Failures only shorten the list: an unreadable entry is skipped, and a bad start gives an empty
// list. An empty `folder` also gives nothing, because relative refuses it.
std::vector<std::string> Cortex::list_files(std::string_view folder) const {
  std::vector<std::string> out;
  // The walk follows no link below its start; the start itself must be a real folder.
  auto type = type_of(folder);
  if (!type || *type != fs::file_type::directory) return out;
  // The result of relative is used unchecked because type_of has just accepted the same text.
  core::VisibleWalk walk(root_ / *relative(folder));
  while (auto entry = walk.next()) {
    if (!*entry || !(*entry)->is_file()) continue;
    if (auto rel = core::relative_path(*this, (*entry)->path)) out.push_back(std::move(*rel));
  }
  return out;
}

std::vector<std::string> Cortex::list_names(std::string_view folder) const {
  fs::path path;
  // Empty means the root, which relative would refuse, so it bypasses the check and leaves `path`
  // empty.
  if (!folder.empty()) {
    auto checked = relative(folder);
    if (!checked) return {};
    path = std::move(*checked);
  }
  return files_.names(path).value_or(std::vector<std::string>{});
}

// Modification time in nanoseconds since 1970, then size in bytes. None for a link, a failed
// lookup or a time that does not fit.
std::optional<std::pair<std::int64_t, std::int64_t>> Cortex::file_stamp(std::string_view rel) const {
  auto path = relative(rel);
  if (!path) return std::nullopt;
  auto st = files_.entry(*path);
  if (!st || S_ISLNK(st->st_mode)) return std::nullopt;
  const std::int64_t secs = st->st_mtim.tv_sec;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Tests before multiplying, since signed overflow is undefined. The largest stamp is 9223372036
  // seconds plus 854775807 nanoseconds; one nanosecond more lowers the quotient to 9223372035 and
  // the time is refused.
  if (secs < 0 || secs > (kMax - st->st_mtim.tv_nsec) / 1'000'000'000) return std::nullopt;
  return std::pair<std::int64_t, std::int64_t>{secs * 1'000'000'000 + st->st_mtim.tv_nsec, st->st_size};
}

// Best effort: a refused path, a failed open or a failed time change is not reported to the
// caller.
void Cortex::touch(std::string_view rel) const {
  auto path = relative(rel);
  if (!path) return;
  auto fd = files_.open(*path, O_WRONLY);
  if (!fd) return;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(core::now().time_since_epoch()).count();
  struct timespec times[2] = {};
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  // futimens wants the nanosecond part below one second, so 1500000000 ns becomes 1 s and
  // 500000000 ns.
  times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
  ::futimens(fd->get(), times);
}

// The lock keeps set_wake_sender from replacing the sender during the send. A wake with no sender
// set is dropped, not kept for later.
void Cortex::wake_embedder() {
  std::lock_guard lock(wake_mutex_);
  if (wake_sender_) wake_sender_->send();  // a worker that has ended is no error
}

void Cortex::set_wake_sender(core::WakeSender sender) {
  std::lock_guard lock(wake_mutex_);
  wake_sender_ = std::move(sender);
}

namespace core {

// Compares whole components, so root '/notes' does not match '/notes2/a.md', while
// '/notes/sub/a.md' gives 'sub/a.md'. The root itself gives an empty string, not none. Neither
// '..' nor links are resolved.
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
