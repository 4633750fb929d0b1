// What a terminal shows after a stream of output: enough of a terminal for the prompt kit's
// drawing (line ends, carriage returns, cursor up and line erase; style and cursor-visibility
// sequences are dropped).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

// The lines on the screen, trailing empty lines dropped.
std::vector<std::string> screen_lines(std::string_view output);

}  // namespace qv::testing
