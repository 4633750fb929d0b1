// Whether standard output gets colour, decided once per command by the usual terminal
// conventions (NO_COLOR, CLICOLOR_FORCE, CLICOLOR, TERM, CI).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace qv::cli {

enum class ColourChoice { never, always };

// What the decision looks at; the default reads the process's environment and standard output.
struct ColourInputs {
  std::function<std::optional<std::string>(const char*)> env;
  bool stdout_is_terminal = false;
  static ColourInputs from_process();
};

ColourChoice colour_choice(const ColourInputs& in);
ColourChoice stdout_colour_choice();

// The text wrapped in an SGR sequence and the reset when `on`; empty texts are never styled.
std::string paint_sgr(bool on, const std::string& sgr, const std::string& text);

// The six styles of the person-facing commands; callers that pass a style by number use these
// values.
enum class Tone {
  Strong = 0,  // bold
  Accent = 1,  // cyan
  Good = 2,    // green
  Warn = 3,    // yellow
  Bad = 4,     // bold red
  Dim = 5,     // grey (bright black)
};

}  // namespace qv::cli

namespace qv::usage {

// The text styled with `tone` (one SGR sequence per attribute, bold first, then the reset) when
// `on`; unchanged when off or empty.
std::string paint(bool on, cli::Tone tone, const std::string& text);
// The same with the style given by its number (0 to 5).
std::string paint_style(bool on, int style, const std::string& text);

}  // namespace qv::usage
