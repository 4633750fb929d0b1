// A stand-in for the `claude` program as agent set-up uses it: `mcp add` writes the user-scope
// registration into $HOME/.claude.json (command, args and the -e variables, as Claude Code keeps
// them) and `mcp remove` takes it out again; every run is logged, one line of its arguments
// each, and `mcp add` fails with "boom" while a file named "fail" lies beside the program.
#pragma once

#include <filesystem>

namespace qv::testing {

// Writes `folder`/claude, logging to `folder`/calls.log; its path.
std::filesystem::path write_registering_claude(const std::filesystem::path& folder);

}  // namespace qv::testing
