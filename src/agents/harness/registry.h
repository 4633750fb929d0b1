// The four agent harnesses this program connects to, in their fixed order, with their names
// (what `setup` takes and what `--client` carries) and labels; whether each is on this
// computer; finding programs on PATH, the program path written into harness configurations, and
// running the harnesses' own programs (`claude`, `codex`).
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/process.h"

namespace qv::harness {

enum class Harness { ClaudeCode, Codex, Cursor, Gemini };

inline constexpr std::array kHarnesses{Harness::ClaudeCode, Harness::Codex, Harness::Cursor, Harness::Gemini};

// "claude-code", "codex", "cursor", "gemini"
std::string_view name(Harness h);
// "Claude Code", "Codex", "Cursor", "Gemini CLI"
std::string_view label(Harness h);
// The harness whose name is exactly the text.
std::optional<Harness> harness_from_name(std::string_view text);
// "unknown harness <text>; supported: claude-code, codex, cursor, gemini"
std::string unknown_harness(std::string_view text);

// Its program is on PATH (Cursor also by a ~/.cursor folder).
bool is_installed(Harness h, const std::filesystem::path& home);

// What one connection run sets up.
struct ConnectPlan {
  std::vector<Harness> harnesses;
  bool skills = true;
  bool hooks = true;
};
// The installed harnesses in their order, with skills and hooks.
ConnectPlan installed_harnesses(const std::filesystem::path& home);

// Runs a harness's program by name (found on PATH), in `folder` when given, with input /dev/null,
// both outputs collected, and at most 10 s before it is killed (a killed run counts as exit code
// -1). Errors: it could not be started (no_such_file_or_directory when it is not on PATH).
std::expected<platform::ChildOutput, std::error_code> run_program(std::string_view program,
                                                                  const std::vector<std::string>& args,
                                                                  const std::filesystem::path& folder = {});

// Why a run of `run_program` did not do its work, in a few words: "codex isn't on PATH",
// "couldn't run codex: ...", "`codex mcp add` didn't finish in 10 s", or "`codex mcp add`
// failed: " with the first error line it printed (and its first cause); none when it succeeded.
std::optional<std::string> run_failure(std::string_view program, std::string_view words,
                                       const std::expected<platform::ChildOutput, std::error_code>& run);

}  // namespace qv::harness

namespace qv::lib {

// A name with a folder part is taken as it is (when it is a regular file); a bare name is looked
// for in each PATH folder in order (an empty entry is the current folder) as an executable
// regular file. None when not found or PATH is unset.
std::optional<std::filesystem::path> find_on_path(const std::filesystem::path& name);

// Whether `path` is a regular file this process may execute.
bool executable_file(const std::filesystem::path& path);

// A bare name looked for in each folder of `search_path` (a PATH value) in order, as an
// executable regular file, skipping the folders that are not absolute: they (the empty entry
// and "." among them) name the working folder, which may hold anyone's program. The result is
// an absolute path.
std::optional<std::filesystem::path> find_in_absolute_folders(const std::filesystem::path& name,
                                                              std::string_view search_path);

// The path written into harness configurations: the running program's own, except that the
// short name `qil` gives way to `quillvane` in the same folder when that exists.
std::filesystem::path program_path(const std::filesystem::path& running);

}  // namespace qv::lib
