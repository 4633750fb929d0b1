// SHA-256 digests as 64 lower-case hexadecimal digits: the content hash of notes and the checks
// of downloaded files.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qv::core {

std::string sha256_hex(std::string_view bytes);

// The digest of a file's content, read in blocks of 64 KiB (never held whole). Errors: the
// io error of opening or reading it, with the path as context.
std::expected<std::string, IoError> sha256_file_hex(const std::filesystem::path& path);

}  // namespace qv::core
