// The prompt kit driven through a pseudo-terminal of its own.
#pragma once

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "cli/term.h"
#include "platform/pty.h"
#include "testing/screen.h"

namespace qv::testing {

// A pseudo-terminal with the kit's terminal on its far end.
class KitTerminal {
 public:
  explicit KitTerminal(unsigned columns = 80, bool colour = false);
  term::Terminal& terminal() { return terminal_; }
  std::string output() const { return reader_.text(); }
  std::vector<std::string> screen() const { return screen_lines(output()); }

  // Runs `widget` on a thread; before each key waits until as many frames ("└" lines) have been
  // drawn as keys typed so far plus one, so each key meets the frame drawn before it.
  template <typename F>
  auto ask(F widget, const std::vector<std::string>& keys) {
    auto pending = std::async(std::launch::async, widget);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      wait_frames(i + 1);
      type(keys[i]);
    }
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      type("\x1b");  // do not hang the test
    }
    auto answer = pending.get();
    sync();
    return answer;
  }

  // Waits until everything written to the terminal so far has reached the screen.
  void sync();

  void type(std::string_view keys);
  bool wait_frames(std::size_t n);
  bool wait_for(std::string_view text) { return reader_.wait_for(text, std::chrono::seconds(5)); }

 private:
  platform::PtyPair pty_;
  platform::PtyReader reader_;
  term::Terminal terminal_;
};

}  // namespace qv::testing
