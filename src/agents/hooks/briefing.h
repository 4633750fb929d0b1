// What `hook session-start` prints: the Markdown briefing of the agents' cortex (facts, accepted
// decisions, recent memories, facts due, tags) in the shape the named harness reads, or a short
// note for the agent in its place. It never fails towards the harness.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "core/ops/briefing.h"

namespace qv::hook {

// The session's cortex as resolved: a folder, none (agents off), or the resolution's failure.
using Resolution = std::expected<std::optional<std::filesystem::path>, Failure>;

// None when agents are off; else the briefing of the cortex, or a one-line note for the agent
// when the cortex cannot be resolved or opened.
std::optional<std::string> open_briefing(const Resolution& cortex);
// "gemini": {"hookSpecificOutput":{"hookEventName":"SessionStart","additionalContext":text}};
// "cursor": {"additional_context":text}; any other client: the text itself.
std::string session_start_output(std::string_view client, const std::string& text);
std::string briefing_markdown(const Briefing& b);
// White space and control characters folded to single spaces, cut to `max` characters with "…".
std::string one_line(std::string_view text, std::size_t max);

}  // namespace qv::hook
