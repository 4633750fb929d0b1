/*
 * Writes the text straight to the standard output descriptor, looping until no byte is left.
 */
#include "cli/output.h"

#include <unistd.h>

#include <cerrno>

#include "base/error.h"

namespace qv::cli {

Outcome print_stdout(std::string_view text, ClosedPipe closed) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EPIPE && closed == ClosedPipe::ignore) return {};
    if (n <= 0) return failure("failed printing to stdout: " + IoError::last().message);
    // A write may take only part of the text; the rest goes round again.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace qv::cli
