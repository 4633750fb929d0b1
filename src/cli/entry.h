// Program entry of `quillvane`: parse, answer help and version requests, dispatch, and turn the
// outcome into the exit status.
#pragma once

#include <string>
#include <vector>

#include "agents/update/release_check.h"

namespace qv::main {

// Runs the program with its command line (the program name first) and what its build fixes about
// releases; returns the exit status: 0 for success and for help and version output, 1 for a
// parser error or a failed command.
int entry(const std::vector<std::string>& argv, const update::ReleaseSettings& build);

// The program's own help page on standard output: the banner on standard error first when
// standard output is a terminal, then the top command's long help. Write errors are ignored.
void print_help();

}  // namespace qv::main
