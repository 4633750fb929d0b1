/*
 * Turns the block count that statvfs reports into bytes, widened to 64 bits before the
 * multiplication.
 */
#include "platform/disk_room.h"

#include <sys/statvfs.h>

namespace qv::platform {

std::optional<std::uint64_t> room_on_disk(const std::filesystem::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace qv::platform
