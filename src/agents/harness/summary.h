// The text that `init`, `setup` and `agents on` print after connecting harnesses: the agents'
// cortex, then per harness its MCP server (or the command to run), its hooks and notes, the
// shared skills folder and a closing sentence.
#pragma once

#include <functional>
#include <string>

#include "agents/harness/connect.h"

namespace qv::lib {

// Styles a text by style number (0 bold, 1 cyan, 2 green, 3 yellow, 4 bold red, 5 grey) when
// colours are on; the command line passes its painting function.
using Painter = std::function<std::string(bool on, int style, const std::string& text)>;

}  // namespace qv::lib

namespace qv::harness {

// The summary, without a final line feed. Never fails.
std::string print_connect_summary(const ConnectReport& report, bool colour, const lib::Painter& paint);

}  // namespace qv::harness
