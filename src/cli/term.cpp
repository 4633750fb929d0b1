// The prompt kit's terminal facility.
#include "cli/term.h"

#include <unistd.h>

#include <cstdlib>

namespace qv::term {

// With colour "32" and bold, "ok" becomes ESC[32m ESC[1m ok ESC[0m. The closing reset drops every
// attribute, so text styled inside other styled text also ends the outer style.
std::string styled(bool on, const Style& style, std::string_view text) {
  std::string prefix;
  if (on) {
    if (!style.colour.empty()) prefix += "\x1b[" + std::string(style.colour) + "m";
    if (style.bold) prefix += "\x1b[1m";
    if (style.dim) prefix += "\x1b[2m";
    if (style.underline) prefix += "\x1b[4m";
    if (style.reverse) prefix += "\x1b[7m";
    if (style.crossed) prefix += "\x1b[9m";
  }
  // An empty prefix covers both the switch being off and a style that sets nothing; neither gets a
  // reset.
  if (prefix.empty()) return std::string(text);
  return prefix + std::string(text) + "\x1b[0m";
}

// The order of the tests is the precedence: CLICOLOR_FORCE=1 wins over NO_COLOR, while
// CLICOLOR_FORCE=0 merely falls through to the later tests. An unset TERM does not turn colour
// off.
bool colour_switch(const std::function<std::optional<std::string>(const char*)>& env, bool stdout_is_terminal) {
  if (auto force = env("CLICOLOR_FORCE"); force && *force != "0") return true;
  if (env("NO_COLOR")) return false;
  if (auto clicolor = env("CLICOLOR"); clicolor && *clicolor == "0") return false;
  auto term = env("TERM");
  return stdout_is_terminal && !(term && *term == "dumb");
}

Terminal::Terminal(int out, int in, bool colour) : out_(out), in_(in), colour_(colour) {}

Terminal& Terminal::standard() {
  // Built on the first call, so changes to the environment after that are not seen.
  static Terminal terminal(STDERR_FILENO, -1,
                           colour_switch(
                               [](const char* name) -> std::optional<std::string> {
                                 const char* v = std::getenv(name);
                                 // Unset and empty stay distinct, since NO_COLOR counts by being
                                 // present, even when empty.
                                 if (!v) return std::nullopt;
                                 return std::string(v);
                               },
                               platform::is_terminal(STDOUT_FILENO)));
  return terminal;
}

std::optional<platform::WindowSize> Terminal::size() const { return platform::window_size(out_); }

Failure terminal_error(std::string_view what, const std::error_code& ec) {
  return Failure{std::string(what) + ": " + ec.message(), {}};
}

std::expected<void, Failure> Terminal::write(std::string_view text) {
  if (auto written = platform::write_all(out_, text); !written) {
    return std::unexpected(terminal_error("writing to the terminal", written.error()));
  }
  return {};
}

std::expected<void, Failure> Terminal::write_line(std::string_view text) {
  std::string line(text);
  // The line end joins the text first, so both go out in one write.
  line += '\n';
  return write(line);
}

// The erase sequence leaves the cursor in its column, hence the carriage return.
std::expected<void, Failure> Terminal::clear_line() { return write("\r\x1b[2K"); }

std::expected<void, Failure> Terminal::clear_last_lines(std::size_t n) {
  std::string text;
  // Each step moves up before erasing, so the line the cursor starts on is left alone: callers
  // stand just below the block. With n = 2 the two lines above are erased; with 0 only the
  // carriage return is written.
  for (std::size_t i = 0; i < n; ++i) text += "\x1b[1A\x1b[2K";
  text += '\r';
  return write(text);
}

std::expected<platform::RawMode, Failure> Terminal::raw_mode() {
  int in = in_;
  if (in < 0) {
    // The opened terminal is kept in `tty_` for later questions. A failed open stores nothing, so
    // the next call tries again.
    if (!tty_) {
      auto opened = platform::open_controlling_terminal();
      if (!opened) return std::unexpected(terminal_error("no terminal to ask on", opened.error()));
      tty_ = std::move(*opened);
    }
    in = tty_.get();
  }
  auto raw = platform::RawMode::enter(in, out_);
  if (!raw) return std::unexpected(terminal_error("reading keys from the terminal", raw.error()));
  return std::move(*raw);
}

}  // namespace qv::term
