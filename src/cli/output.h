// Writing a command's results to standard output: a closed pipe ends the text quietly (the
// reader has seen enough); any other failure is "failed printing to stdout: <error>".
#pragma once

#include <string_view>

#include "cli/error_output.h"

namespace qv::cli {

enum class ClosedPipe { ignore, fail };

Outcome print_stdout(std::string_view text, ClosedPipe closed = ClosedPipe::ignore);

}  // namespace qv::cli
