// Answers through Claude Code, the `claude` program the user has installed: one run in print
// mode per question, with the cortex's MCP server limited to three reading tools, the question on
// standard input and a stream of JSON lines on standard output, made into the same answer events
// as the other back ends (steps, lit notes, tokens, discards, then sources and the session).
// Also the command line that continues a Claude Code session in a terminal.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "core/ask/interfaces.h"

namespace qv::claude_code {

struct Config {
  std::filesystem::path program;  // the Claude Code program, as `which` found it
  std::filesystem::path cli;      // `quillvane`, which Claude Code starts as its MCP server
  std::filesystem::path dir;      // the ask folder: Claude Code's working folder, with the MCP configurations
  std::filesystem::path cortex;   // the open cortex
  std::optional<std::string> model;
};

struct Answer {
  std::string text;  // trimmed
  std::vector<ask::Source> sources;
  std::optional<std::string> session;
};

struct RunOptions {
  // Asked while Claude Code runs: true ends the run and Claude Code's process group at once.
  std::function<bool()> cancelled;
  // A run whose output stays silent this long fails.
  std::chrono::seconds silence_limit{300};
};

// An answer; none when the sink stopped the run (Claude Code is then ended); or a failure.
using Outcome = std::expected<std::optional<Answer>, Failure>;

Outcome run(const Config& config, ask::NotesSource& notes, std::string_view prompt,
            const std::optional<std::string>& resume, const ask::EventSink& sink, const RunOptions& options = {});

// The MCP configuration of the cortex's runs: one file per cortex in the ask folder, so runs
// for two cortexes never share one.
std::filesystem::path config_path(const Config& config);

// The command that continues session `id` in a terminal; none when `id` is not a session id.
std::optional<std::string> command_line(const Config& config, const std::filesystem::path& config_path,
                                        std::string_view id);

// A program by name: trimmed; a path with a folder part when it names a file; a bare name
// looked for on PATH.
std::optional<std::filesystem::path> which(std::string_view name);

// 1 to 128 ASCII letters, digits, "-" and "_", the first a letter or digit.
bool is_session_id(std::string_view text);

// The notes a search_memory result names (each note id once, in order), as the notes find them.
std::vector<NoteSummary> result_note_ids(const nlohmann::ordered_json& content, ask::NotesSource& notes);

// The last line of `text` that is not blank, trimmed; the whole text trimmed when none is.
std::string last_line(std::string_view text);

}  // namespace qv::claude_code
