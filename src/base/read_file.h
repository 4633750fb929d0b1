// Reading a whole file into memory, with the io error (and its kind) of the step that failed.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace qv::lib {

// The file's bytes; links are followed. A folder is an error ("Is a directory").
std::expected<std::string, IoError> read_file(const std::filesystem::path& path);
// The rest of an open file's bytes; the descriptor stays open.
std::expected<std::string, IoError> read_all(int fd);

}  // namespace qv::lib
