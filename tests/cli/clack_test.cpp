#include "cli/clack.h"

#include <gtest/gtest.h>

namespace qv::clack {
namespace {

TEST(Clack, NoteLinesAndStepsDrawTheKitsGlyphs) {
  EXPECT_EQ(note_line_text("Installed", "~/bin/quillvane", false), "\u25c7  Installed  ~/bin/quillvane\n");
  EXPECT_EQ(note_line_text("Done", "", false), "\u25c7  Done\n");
  EXPECT_EQ(note_line_text("Installed", "x", true), "\x1b[32m\u25c7\x1b[0m  Installed  \x1b[2mx\x1b[0m\n");
  EXPECT_EQ(step_text("quillvane is installed.", "Next: run it.", false),
            "\u2502\n\u25c6  quillvane is installed.\n\u2502  Next: run it.\n\u2514\n\n");
  EXPECT_EQ(step_text("T", "b", true),
            "\x1b[2m\u2502\x1b[0m\n\x1b[32m\u25c6\x1b[0m  \x1b[1;38;5;191mT\x1b[0m\n\x1b[2m\u2502\x1b[0m  \x1b[2mb\x1b[0m\n"
            "\x1b[2m\u2514\x1b[0m\n\n");
}

}  // namespace
}  // namespace qv::clack
