// What a failed command writes to standard error: "Error: ", its message and its causes.
#include "cli/error_output.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace qv::cli {
namespace {

// Continuation lines of a cause line up under its first line.
std::string indent_lines(const std::string& text, const std::string& indent) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

}  // namespace

std::string render_failure(const Failure& f) {
  std::string out = "Error: " + f.message + "\n";
  if (f.causes.empty()) return out;
  out += "\nCaused by:\n";
  if (f.causes.size() == 1) return out + "    " + indent_lines(f.causes[0], "    ") + "\n";
  for (std::size_t i = 0; i < f.causes.size(); ++i) {
    out += fmt::format("{:>5}: {}\n", i, indent_lines(f.causes[i], std::string(7, ' ')));
  }
  return out;
}

void exit_now(const Outcome& outcome) {
  if (!outcome) std::fputs(render_failure(outcome.error()).c_str(), stderr);
  std::fflush(nullptr);
  std::_Exit(outcome ? 0 : 1);
}

}  // namespace qv::cli
