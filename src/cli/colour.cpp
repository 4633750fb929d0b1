// The colour decision for standard output.
#include "cli/colour.h"

#include <unistd.h>

#include <cstdlib>

namespace qv::cli {

// Gathers the environment and the terminal state into one value, settles from it whether standard
// output is coloured, and wraps texts in SGR sequences once that is known. The decision reads only
// the value it is given, so it can run on made-up inputs. The painters take the outcome as a plain
// flag.
ColourInputs ColourInputs::from_process() {
  ColourInputs in;
  in.env = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
  in.stdout_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  return in;
}

ColourChoice colour_choice(const ColourInputs& in) {
  // Set but empty counts as unset for the variables tested this way, while CLICOLOR and CI below
  // count as present even when empty.
  auto set_nonempty = [&](const char* name) {
    auto v = in.env(name);
    return v && !v->empty();
  };
  // The first match wins: NO_COLOR=1 beats CLICOLOR_FORCE=1, and either one settles it before the
  // terminal is looked at.
  if (set_nonempty("NO_COLOR")) return ColourChoice::never;
  if (set_nonempty("CLICOLOR_FORCE")) return ColourChoice::always;
  auto clicolor = in.env("CLICOLOR");
  if (clicolor && *clicolor == "0") return ColourChoice::never;
  if (!in.stdout_is_terminal) return ColourChoice::never;
  auto term = in.env("TERM");
  if (!term || *term != "dumb") return ColourChoice::always;
  // A dumb terminal gets colour only when asked for it.
  return clicolor || in.env("CI") ? ColourChoice::always : ColourChoice::never;
}

ColourChoice stdout_colour_choice() { return colour_choice(ColourInputs::from_process()); }

std::string paint_sgr(bool on, const std::string& sgr, const std::string& text) {
  if (!on || text.empty()) return text;
  return "\x1b[" + sgr + "m" + text + "\x1b[0m";
}

}  // namespace qv::cli

namespace qv::usage {

std::string paint(bool on, cli::Tone tone, const std::string& text) {
  if (!on || text.empty()) return text;
  switch (tone) {
    case cli::Tone::Strong: return "\x1b[1m" + text + "\x1b[0m";
    case cli::Tone::Accent: return "\x1b[36m" + text + "\x1b[0m";
    case cli::Tone::Good: return "\x1b[32m" + text + "\x1b[0m";
    case cli::Tone::Warn: return "\x1b[33m" + text + "\x1b[0m";
    case cli::Tone::Bad: return "\x1b[1m\x1b[31m" + text + "\x1b[0m";
    case cli::Tone::Dim: return "\x1b[90m" + text + "\x1b[0m";
  }
  // Reached by a number outside the six, such as paint_style(true, 9, text): the text comes back
  // plain.
  return text;
}

std::string paint_style(bool on, int style, const std::string& text) {
  return paint(on, static_cast<cli::Tone>(style), text);
}

}  // namespace qv::usage
