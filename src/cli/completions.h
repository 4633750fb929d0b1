// Completion scripts for bash, elvish, fish, powershell and zsh, generated from the command
// tree: visible commands and their aliases, options, and the words of value sets.
#pragma once

#include <string>

#include "cli/args.h"
#include "cli/command_tree.h"

namespace qv::args {

// The script for `shell` that completes the command `quillvane` as `tree` describes it.
std::string completion_script(const CommandDef& tree, Shell shell);

}  // namespace qv::args
