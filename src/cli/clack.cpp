#include "cli/clack.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/colour.h"

namespace qv::clack {
namespace {

constexpr const char* kBar = "\u2502";
constexpr const char* kCorner = "\u2514";
constexpr const char* kOpenDiamond = "\u25c6";
constexpr const char* kDoneDiamond = "\u25c7";

void to_stderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

bool kit_colour_on() {
  const char* force = std::getenv("CLICOLOR_FORCE");
  if (force && std::strcmp(force, "0") != 0) return true;
  const char* no_colour = std::getenv("NO_COLOR");
  const char* clicolor = std::getenv("CLICOLOR");
  const char* term = std::getenv("TERM");
  if (no_colour || (clicolor && std::strcmp(clicolor, "0") == 0)) return false;
  return ::isatty(STDOUT_FILENO) == 1 && !(term && std::strcmp(term, "dumb") == 0);
}

std::string note_line_text(const std::string& message, const std::string& detail, bool colour) {
  std::string out = cli::paint_sgr(colour, "32", kDoneDiamond) + "  " + message;
  if (!detail.empty()) out += "  " + cli::paint_sgr(colour, "2", detail);
  return out + "\n";
}

std::string step_text(const std::string& title, const std::string& body, bool colour) {
  const std::string bar = cli::paint_sgr(colour, "2", kBar);
  return bar + "\n" + cli::paint_sgr(colour, "32", kOpenDiamond) + "  " +
         cli::paint_sgr(colour, "1;38;5;191", title) + "\n" + bar + "  " + cli::paint_sgr(colour, "2", body) + "\n" +
         cli::paint_sgr(colour, "2", kCorner) + "\n\n";
}

void note_line(const std::string& message, const std::string& detail) {
  to_stderr(note_line_text(message, detail, kit_colour_on()));
}

void step(const std::string& title, const std::string& body) { to_stderr(step_text(title, body, kit_colour_on())); }

}  // namespace qv::clack
