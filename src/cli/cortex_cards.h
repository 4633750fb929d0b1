// How the command line shows the cortexes this computer knows: the card of one cortex (`status`
// and `cortex list` on a terminal), its one-line hint and the rows of the picker of `cortex use`,
// the picker itself and the folder question of a new cortex. Texts are styled through
// usage::paint when colours are on.
#pragma once

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "agents/state/agent_settings.h"
#include "base/clock.h"
#include "base/failure.h"

namespace qv::cli {

// The card: marker, name and the agents' tag; the path; the state (counts, or why there are
// none); one line per live session. Every line ends with a line end. Ages are taken at `now`.
std::string cortex_block(const CortexEntry& entry, bool colour, core::TimePoint now = core::now());
// The cards of a list, in order.
std::vector<std::string> cortex_blocks(const std::vector<CortexEntry>& entries, bool colour);
// "unreadable", "missing", "not opened yet", or "0 memories · 1 decision · 2 facts (1 due)".
std::string cortex_hint(const CortexEntry& entry, bool colour);

// The picker's choice: a cortex's path as recorded, or a new cortex.
struct NewCortex {};
using PickedCortex = std::variant<std::string, NewCortex>;

// "Cortex for agents (↑↓ move, Enter chooses, Esc cancels)" over the cortexes and "New cortex…",
// starting on the agents' cortex. Nothing when the person presses Escape. Needs a terminal.
std::expected<std::optional<PickedCortex>, Failure> pick_cortex(const std::vector<CortexEntry>& entries, bool colour);
// "Folder for the cortex" with `suggested` as the answer an empty input takes.
std::expected<std::optional<std::string>, Failure> ask_cortex_folder(const std::string& suggested);

}  // namespace qv::cli

namespace qv::term {

// One picker row per cortex: the name padded to `width` characters, its hint, its live sessions
// and, for the agents' cortex, "  ← agents use this".
std::vector<std::string> cortex_picker_rows(const std::vector<CortexEntry>& entries, std::size_t width, bool colour);

}  // namespace qv::term
