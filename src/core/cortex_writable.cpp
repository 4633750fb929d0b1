// Whether a cortex takes writes: its folder must still be the one opened, and writable, and its
// index must have had room to come in step with the files. Writes are refused before any file is
// touched, so that a refused write leaves nothing behind.
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/cortex.h"
#include "core/index/index.h"
#include "core/index/sync.h"
#include "core/index/wal_checkpoint.h"
#include "core/sqlite.h"
#include "platform/disk_room.h"

namespace qv {

namespace {

// The room a cortex held back by a full disk waits for, beyond what the disk had at the last
// try, before it runs the sync again: less would most likely fail the same way, after filling the
// disk once more.
constexpr std::uint64_t kMoreRoom = 1 << 20;

}  // namespace

std::optional<std::pair<std::uint64_t, std::uint64_t>> Cortex::folder_identity(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

bool Cortex::gone() const {
  if (!root_identity_) return false;
  struct stat st {};
  if (::stat(root_.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino} != *root_identity_;
}

Status Cortex::check_writable(std::string_view rel) const {
  const auto refuse = [&](IoKind kind, std::string_view why) {
    return fail(CoreError::io(kind, fmt::format("couldn't write {}: {}", rel, why)));
  };
  if (gone()) {
    return refuse(IoKind::not_found,
                  fmt::format("the cortex {} is gone (deleted or moved away while in use)", root_.string()));
  }
  std::lock_guard lock(write_mutex_);
  if (!read_only_) return {};
  switch (*read_only_) {
    case ReadOnly::folder:
      return refuse(IoKind::permission_denied,
                    fmt::format("the cortex {} can't be written: {}", root_.string(), read_only_reason_));
    case ReadOnly::disk_full:
      // A handle is only ever made by assemble(), never as a const object: the sync may change it.
      if (const_cast<Cortex*>(this)->retry_held_back()) return {};
      return refuse(IoKind::other,
                    fmt::format("the disk of the cortex {} is full; free some space to write again", root_.string()));
  }
  return {};
}

std::optional<Cortex::ReadOnly> Cortex::read_only() const {
  std::lock_guard lock(write_mutex_);
  return read_only_;
}

Status Cortex::sync_giving_room_back(const SyncProgress& progress) {
  const auto cut_log_back = [this] {
    auto index = lock_index();
    return index::truncate_log(index->db());
  };
  // Commits that the log could not hand to the database file while the disk was full go there
  // first. Without room even for that, a sync would only fill the disk with a log it could not
  // cut back again: nothing is written until there is room.
  if (!cut_log_back()) return fail(sqlite::disk_full_error());
  auto synced = sync(*this, progress);
  // The transaction that ran out of room grew the log until the disk was full.
  if (!synced && sqlite::disk_full(synced.error())) (void)cut_log_back();
  return synced;
}

Status Cortex::sync_or_hold_back(const SyncProgress& progress) {
  if (read_only() == ReadOnly::folder) return {};
  auto synced = sync_giving_room_back(progress);
  if (synced || !sqlite::disk_full(synced.error())) return synced;
  {
    std::lock_guard lock(write_mutex_);
    read_only_ = ReadOnly::disk_full;
    room_at_last_try_ = platform::room_on_disk(root_).value_or(0);
  }
  fmt::print(stderr, "quillvane: the disk of {} is full: serving its notes as last indexed, without writes, until "
                     "there is room\n", root_.string());
  return {};
}

bool Cortex::retry_held_back() {
  const auto room = platform::room_on_disk(root_);
  if (!room || *room < room_at_last_try_ + kMoreRoom) return false;
  room_at_last_try_ = *room;
  if (!sync_giving_room_back()) return false;
  read_only_.reset();
  return true;
}

}  // namespace qv
