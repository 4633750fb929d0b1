// Notices that do not stop the program: one line on standard error beginning "quillvane: ",
// written in one piece so that lines of several threads never interleave.
#pragma once

#include <string_view>

namespace qv {

void notice(std::string_view line);

}  // namespace qv
