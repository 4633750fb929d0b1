// Help pages and usage lines rendered from the command tree, in the layout every command of
// `quillvane` shares: about, usage, then the Commands, Arguments and Options sections.
#pragma once

#include <string>
#include <vector>

#include "cli/command_tree.h"

namespace qv::args {

// The chain of commands from the top command to the one meant (never empty).
using CommandPath = std::vector<const CommandDef*>;

// The arguments the command at the end of `path` takes: its own, then the global ones of the
// commands above it, in that order.
std::vector<const ArgDef*> command_args(const CommandPath& path);

// The argument as messages name it: "--days <N>", "--json", "[PATH]", "<SHELL>".
std::string arg_display(const ArgDef& arg);

// The usage line without its heading: "quillvane init [OPTIONS] [PATH]". The program is always
// named `quillvane`, whatever name it was started under.
std::string render_usage(const CommandPath& path);

// The help page that -h and --help show for the command, ending with one line break. Commands
// with a long about show it and put each argument's help on a line of its own.
std::string render_help(const CommandPath& path);

}  // namespace qv::args
