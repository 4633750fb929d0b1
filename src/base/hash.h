// SHA-256 digests as 64 lower-case hexadecimal digits: the content hash of notes and the checks
// of downloaded files.
#pragma once

#include <string>
#include <string_view>

namespace qv::core {

std::string sha256_hex(std::string_view bytes);

}  // namespace qv::core
