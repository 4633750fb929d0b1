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

}  // namespace qv::cli
