// Telling whether two paths name one file, as the install code does for the running program.
#pragma once

#include <filesystem>

namespace qv::lib {

// True when both paths name one file of the file system (the same device and inode, so hard
// links count), or can be read, have the same size and resolve (links followed) to the same
// canonical path, compared byte for byte. Any failure gives false.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qv::lib
