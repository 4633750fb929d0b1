// How much room a disk has left for files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace qv::platform {

// The bytes that an unprivileged writer may still take on the file system holding `path`; none
// when the file system can't be asked.
std::optional<std::uint64_t> room_on_disk(const std::filesystem::path& path);

}  // namespace qv::platform
