// The block-letter banner.
#include "cli/banner.h"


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
// One colour for each row of kRows, read with the same index, so both arrays need the same length.
// The values are 256-colour foreground codes.
constexpr const char* kRowColours[6] = {"38;5;191", "38;5;191", "38;5;149", "38;5;149", "38;5;106", "38;5;64"};

}  // namespace

std::string banner_text(std::optional<int> columns, bool colour) {
  std::string out = "\n";
  // An unknown width gets the block letters too: 79 columns give the single word, while 80 or no
  // known width give the six rows.
  if (columns && *columns < 80) {
    out += term::styled(colour, {.colour = "38;5;191", .bold = true}, "QUILLVANE") + "\n";
  } else {
    for (int i = 0; i < 6; ++i) out += term::styled(colour, {.colour = kRowColours[i]}, kRows[i]) + "\n";
  }
  out += term::styled(colour, {.dim = true}, "Memory for you and your agents.") + "\n\n";
  return out;
}

void banner(term::Terminal& t) {
  auto size = t.size();
  // A terminal without a size passes an absent width on, so banner_text decides the form in one
  // place.
  [[maybe_unused]] auto written =
      t.write(banner_text(size ? std::optional<int>(static_cast<int>(size->columns)) : std::nullopt, t.colour()));
}

}  // namespace qv::clack
