// The stop hook: after each of Claude Code's turns it counts, in the session's transcript, the
// file edits made since the agent last saved to memory, and from 3 on answers a block decision
// carrying the save reminder. Each reminder records how many transcript lines it covered, in a
// per-session state file of a private folder, so the next one counts only what came after.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace qv::hook {

inline constexpr std::size_t kEditThreshold = 3;

// The reminder answer's `reason`.
extern const std::string_view kSaveReminder;

// The edit-tool calls after the last save-tool call, among the lines from `start` on.
std::size_t edits_since_last_save(const std::vector<std::string_view>& lines, std::size_t start);
// The text split at line feeds (a carriage return before one belongs to the line end; a final
// line end starts no further line).
std::vector<std::string_view> split_lines(std::string_view text);

// $XDG_RUNTIME_DIR/quillvane-hooks, else ${XDG_STATE_HOME:-~/.local/state}/quillvane/hooks; none
// without either and without a home folder. Creates nothing.
std::optional<std::filesystem::path> state_folder();
// The state file's name: the SHA-256 of the session id in hex, then ".stop".
std::string state_file_name(std::string_view session_id);

// The stop hook. Agents off (a readable agents.json with enabled false): none, and the input is
// not read. Otherwise the input is read through `read_input` and the answer is one line of JSON,
// or none. Errors: the input could not be read, the state folder is unusable (not a folder of
// ours) or the state file could not be written.
std::expected<std::optional<std::string>, Failure> stop_hook(
    const std::optional<std::filesystem::path>& config, const std::optional<std::filesystem::path>& folder,
    const std::function<std::expected<std::string, std::string>()>& read_input);

}  // namespace qv::hook
