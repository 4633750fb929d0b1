// The terminal as the interactive commands use it on Linux: whether a descriptor is one, its
// window size, key reading in raw mode (non-canonical, no echo, signals kept) and the promise
// that a terminal put in raw mode, or whose cursor was hidden, is given back as it was on every
// way out: normal return, error, SIGINT, SIGTERM, and around a stop (Ctrl+Z) and continue.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "platform/unique_fd.h"

namespace qv::platform {

bool is_terminal(int fd);

struct WindowSize {
  unsigned rows = 0;
  unsigned columns = 0;
};
// The window size of the terminal behind `fd` (TIOCGWINSZ); none when it is no terminal or
// reports zero columns.
std::optional<WindowSize> window_size(int fd);
// Its columns, else `fallback` (80 for the commands that lay out text).
unsigned columns_or(int fd, unsigned fallback);

// One key press as the prompts see it.
struct Key {
  enum class Kind { Up, Down, Enter, Escape, Backspace, Char, Other };
  Kind kind = Kind::Other;
  char32_t ch = 0;  // Char: the character (control characters included)
};

// The terminal of the controlling process, /dev/tty, opened for reading and writing.
std::expected<UniqueFd, std::error_code> open_controlling_terminal();

// Raw mode on one terminal for the guard's life. Only one guard may be active in a process at a
// time (the prompts ask one question at a time). While it is active, SIGINT, SIGTERM and
// SIGTSTP first put the terminal back (and show the cursor when it was hidden), then take their
// usual course; SIGCONT puts raw mode and the hidden cursor back.
class RawMode {
 public:
  // `in` is the terminal that keys are read from; `out` is where cursor sequences go (the
  // prompts draw on standard error).
  static std::expected<RawMode, std::error_code> enter(int in, int out);
  RawMode(RawMode&& other) noexcept;
  RawMode& operator=(RawMode&&) = delete;
  RawMode(const RawMode&) = delete;
  ~RawMode();

  // The cursor sequences; the guard remembers a hidden cursor to show it again on the way out.
  std::expected<void, std::error_code> hide_cursor();
  std::expected<void, std::error_code> show_cursor();

  // Reads one key. A lone Escape is told from the start of an arrow key's sequence by waiting
  // `escape_wait` for the rest. Errors: a read failure, or end of input (the terminal hung up).
  std::expected<Key, std::error_code> read_key(std::chrono::milliseconds escape_wait = std::chrono::milliseconds(50));

 private:
  RawMode(int in, int out) : in_(in), out_(out) {}
  int in_ = -1;
  int out_ = -1;
  bool active_ = false;
};

// Writes all of `text` to `fd`, retrying after interruptions.
std::expected<void, std::error_code> write_all(int fd, std::string_view text);

}  // namespace qv::platform
