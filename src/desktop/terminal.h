// Terminal panes: a shell on a pseudo-terminal of its own in the open cortex's folder, its output
// carried to the page in order, its input written without ever blocking the caller, and its end
// reported once all its output has gone out.
//
// Each pane has three threads (four with a command to type): one reads the output and sends it
// on the pane's `output` channel in chunks of at most 16 KiB; one writes what the page types, so a
// program that does not read its input holds up only its own pane; one waits for the shell to end,
// then drains the output, removes the pane and sends the exit code on `exit`; and, when the pane
// was opened with a command to run, one types it once the shell has printed its prompt and gone
// quiet.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/records.h"

namespace qv::desktop {

class Channel;

namespace terminal {

struct Size {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

// How long a closed shell is given to end on its hang-up before it and its process group are killed.
inline constexpr std::chrono::seconds kHangUpGrace{2};

class Panes {
 public:
  Panes();
  // Shuts the panes down.
  ~Panes();
  Panes(const Panes&) = delete;
  Panes& operator=(const Panes&) = delete;

  // Starts `shell` in `folder` on a terminal of `size` (`TERM` xterm-256color, `COLORTERM`
  // truecolor, `TERM_PROGRAM` Quillvane, `CHERE_INVOKING` 1) under the next pane number (1 for
  // the first). `run`, when it holds anything but white space, is typed followed by a carriage
  // return once the shell has printed something and then been quiet for 150 ms (at about 5 s at
  // the latest). Errors: the terminal cannot be opened or the shell cannot be started (the
  // sentence names it); no pane is entered and nothing is sent then.
  std::expected<Opened, std::string> open(const TerminalShell& shell, const std::filesystem::path& folder, Size size,
                                          const std::optional<std::string>& run, std::shared_ptr<Channel> output,
                                          std::shared_ptr<Channel> exit);
  // Queues `bytes` for the pane's input and returns at once; they reach the shell in the order
  // written. Error: "terminal <id> is closed" when no pane has that number.
  std::expected<void, std::string> write(std::uint32_t id, std::string bytes);
  // Sets the pane's terminal size; no pane of that number is not an error.
  std::expected<void, std::string> resize(std::uint32_t id, Size size);
  // Hangs up the pane's shell (its jobs get the hang-up from it); after kHangUpGrace, kills the
  // shell when it has not ended and every process of its session still running (jobs that ignore
  // the hang-up). The pane stays until its end has been reported, with exit code 1. No pane of
  // that number does nothing.
  void close(std::uint32_t id);
  void close_all();
  // The application is ending: refuses new panes ("the application is closing"), closes every
  // pane and waits until each shell and the jobs of its session have ended (those that ignore the
  // hang-up are killed after kHangUpGrace) and each end has been reported.
  void shut_down();

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace terminal
}  // namespace qv::desktop
