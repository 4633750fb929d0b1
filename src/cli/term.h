// The terminal facility the prompt kit draws with: styled text under the kit's colour switch,
// the window size, line clearing, cursor hiding and key reading. Drawing goes to standard error;
// keys are read from the controlling terminal (/dev/tty) in raw mode, which is given back on
// every way out (platform/terminal.h).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "platform/terminal.h"
#include "platform/unique_fd.h"

namespace qv::term {

// A style: at most one colour (its SGR parameters: "32", "38;5;191") and attributes.
struct Style {
  std::string_view colour;
  bool bold = false;
  bool dim = false;
  bool underline = false;
  bool reverse = false;
  bool crossed = false;
};

inline constexpr std::string_view kRed = "31";
inline constexpr std::string_view kGreen = "32";
inline constexpr std::string_view kYellow = "33";
inline constexpr std::string_view kMagenta = "35";
inline constexpr std::string_view kCyan = "36";

// The colour sequence, then one sequence per attribute in ascending parameter order, the text and
// the reset; the text alone when `on` is false or the style is empty.
std::string styled(bool on, const Style& style, std::string_view text);

// The kit's colour switch, decided from the environment and standard output: CLICOLOR_FORCE set
// to anything but "0" turns it on; otherwise NO_COLOR set, or CLICOLOR "0", turns it off; else it
// is on when standard output is a terminal whose TERM is not "dumb".
bool colour_switch(const std::function<std::optional<std::string>(const char*)>& env, bool stdout_is_terminal);

// One terminal to draw on and read keys from.
class Terminal {
 public:
  // Draws on `out`; reads keys from `in`, or from /dev/tty (opened on first need) when -1.
  // Neither descriptor is owned.
  Terminal(int out, int in, bool colour);
  // The process's own: standard error and /dev/tty, with the kit's colour switch (decided once,
  // unless set_colour changes it).
  static Terminal& standard();

  bool colour() const { return colour_; }
  void set_colour(bool on) { colour_ = on; }
  std::string paint(const Style& style, std::string_view text) const { return styled(colour_, style, text); }

  // The window behind the drawing side; none when it is no terminal.
  std::optional<platform::WindowSize> size() const;

  std::expected<void, Failure> write(std::string_view text);
  std::expected<void, Failure> write_line(std::string_view text);
  // Cursor to the first column, the line erased.
  std::expected<void, Failure> clear_line();
  // Up `n` lines, erasing each, ending at the first of them.
  std::expected<void, Failure> clear_last_lines(std::size_t n);

  // Raw mode for one question: keys, and the cursor hidden while it is asked.
  std::expected<platform::RawMode, Failure> raw_mode();

 private:
  int out_;
  int in_;
  platform::UniqueFd tty_;
  bool colour_;
};

// A terminal error as the commands report it: "<what>: <system message>".
Failure terminal_error(std::string_view what, const std::error_code& ec);

}  // namespace qv::term
