// The block-letter banner.
#include "cli/banner.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "cli/clack.h"
#include "cli/colour.h"

namespace qv::clack {
namespace {

// QUILLVANE in the letter forms of the ANSI Shadow figlet font.
constexpr const char* kRows[6] = {
    " ██████╗ ██╗   ██╗██╗██╗     ██╗     ██╗   ██╗ █████╗ ███╗   ██╗███████╗",
    "██╔═══██╗██║   ██║██║██║     ██║     ██║   ██║██╔══██╗████╗  ██║██╔════╝",
    "██║   ██║██║   ██║██║██║     ██║     ██║   ██║███████║██╔██╗ ██║█████╗  ",
    "██║▄▄ ██║██║   ██║██║██║     ██║     ╚██╗ ██╔╝██╔══██║██║╚██╗██║██╔══╝  ",
    "╚██████╔╝╚██████╔╝██║███████╗███████╗ ╚████╔╝ ██║  ██║██║ ╚████║███████╗",
    " ╚══▀▀═╝  ╚═════╝ ╚═╝╚══════╝╚══════╝  ╚═══╝  ╚═╝  ╚═╝╚═╝  ╚═══╝╚══════╝",
};
constexpr const char* kRowColours[6] = {"191", "191", "149", "149", "106", "64"};

std::optional<int> stderr_columns() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return ws.ws_col;
}

}  // namespace

std::string banner_text(std::optional<int> columns, bool colour) {
  using cli::paint_sgr;
  std::string out = "\n";
  if (columns && *columns < 80) {
    out += colour ? "\x1b[38;5;191m\x1b[1mQUILLVANE\x1b[0m\n" : "QUILLVANE\n";
  } else {
    for (int i = 0; i < 6; ++i) out += paint_sgr(colour, std::string("38;5;") + kRowColours[i], kRows[i]) + "\n";
  }
  out += paint_sgr(colour, "2", "Memory for you and your agents.") + "\n\n";
  return out;
}

void banner() {
  std::string text = banner_text(stderr_columns(), kit_colour_on());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace qv::clack
