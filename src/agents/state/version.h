// Program versions: this program's own, reading and ordering version texts, and asking another
// copy of the program which version it is (the host hand-over, install, update and the doctor).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::lib {

// The version this program reports and compares others against.
inline constexpr std::string_view kVersion = "0.9.1";

// The text cut at its first "-" or "+", split at "." (empty pieces count), each piece read as an
// unsigned decimal number; a piece that is empty, not all digits or too large is 0. Never empty.
std::vector<std::uint64_t> parse_version(std::string_view v);

// True exactly when version `a` is lower than version `b`: the parsed lists compared piece by
// piece, a list that is a prefix of the other being the lower. Never fails.
bool version_less(std::string_view a, std::string_view b);

// Runs `exe --version` (input /dev/null, both outputs drained, killed after 10 s) and returns
// what follows "quillvane " (or the earlier "quillvane-mcp ") in its trimmed output; none when it
// cannot start, fails, times out or says something else.
std::optional<std::string> exe_version(const std::filesystem::path& exe);

}  // namespace qv::lib
