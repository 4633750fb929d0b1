// Paths as text. File names on Linux are bytes; what the cortex shows (cortex-relative paths,
// tree names, JSON) must be UTF-8, so bytes that are not valid UTF-8 become U+FFFD there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::core {

// `bytes` with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// `bytes` with every such byte written "\xNN" (upper-case hex), for messages that must show
// which bytes they mean.
std::string escaped_utf8(std::string_view bytes);
// The path's bytes as text, lossily.
std::string path_text(const std::filesystem::path& p);

}  // namespace qv::core
