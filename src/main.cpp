// Entry of the `quillvane` console program. Kept thin: everything happens in the command layer.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/entry.h"
#include "platform/memory.h"

// What the build fixes about releases: the maker's download server and the public key (minisign's
// base64 line) that releases are signed with; without a key this program installs no release.
#ifndef QUILLVANE_DOWNLOAD_BASE
#define QUILLVANE_DOWNLOAD_BASE "https://dl.quillvane.app"
#endif
#ifndef QUILLVANE_RELEASE_KEY
#define QUILLVANE_RELEASE_KEY ""
#endif

int main(int argc, char** argv) {
  // A reader that went away (a closed pipe) is an error to handle where the write happens,
  // never a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  qv::platform::return_large_blocks_at_once();
  try {
    return qv::main::entry(std::vector<std::string>(argv, argv + argc),
                           {QUILLVANE_DOWNLOAD_BASE, QUILLVANE_RELEASE_KEY});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
  }
}
