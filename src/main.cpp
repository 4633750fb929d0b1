// Entry of the `quillvane` console program. Kept thin: everything happens in the command layer.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/entry.h"

int main(int argc, char** argv) {
  // A reader that went away (a closed pipe) is an error to handle where the write happens,
  // never a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return qv::main::entry(std::vector<std::string>(argv, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}
