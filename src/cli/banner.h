// The block-letter banner that the program's own help page and the set-up commands draw on
// standard error. Callers decide whether to draw it (only on terminals).
#pragma once

#include <optional>
#include <string>

#include "cli/term.h"

namespace qv::clack {

// The banner text: a blank line, QUILLVANE as six rows of block letters (or, below 80 columns,
// one bold word), the dim tag line and a blank line. `columns` is the width of the terminal
// behind standard error, when known; `colour` turns the styles on.
std::string banner_text(std::optional<int> columns, bool colour);

// Draws the banner on the kit's terminal (standard error), styled when its colour switch is on;
// write errors are ignored.
void banner(term::Terminal& t = term::Terminal::standard());

}  // namespace qv::clack
