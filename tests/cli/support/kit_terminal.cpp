/*
 * Drives the prompt kit from the master end of a pseudo-terminal, typing keys and polling the
 * collected output until enough frames are drawn.
 */
#include "cli/support/kit_terminal.h"

#include <thread>

namespace qv::testing {

KitTerminal::KitTerminal(unsigned columns, bool colour)
    : pty_(platform::PtyPair::open(24, columns).value()),
      reader_(pty_.master.get()),
      terminal_(pty_.terminal.get(), pty_.terminal.get(), colour) {}

void KitTerminal::sync() { reader_.sync(pty_.terminal.get()); }

void KitTerminal::type(std::string_view keys) {
  std::string_view rest = keys;
  while (!rest.empty()) {
    // A write may take only part of the keys, so the loop sends what is left.
    ssize_t n = ::write(pty_.master.get(), rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool KitTerminal::wait_frames(std::size_t n) {
  // Gives up after 1000 polls 5 ms apart, about 5 s.
  for (int i = 0; i < 1000; ++i) {
    std::string text = reader_.text();
    std::size_t count = 0;
    for (std::size_t at = text.find("└"); at != std::string::npos; at = text.find("└", at + 1)) ++count;
    if (count >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace qv::testing
