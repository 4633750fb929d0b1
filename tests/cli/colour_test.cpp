/*
 * Checks how environment variables and the terminal decide on colour, and how text is wrapped in
 * escape codes once that is decided.
 */
#include "cli/colour.h"

#include <gtest/gtest.h>

#include <map>

namespace qv::cli {
namespace {

// NO_COLOR beats CLICOLOR_FORCE, but an empty value of either counts as unset. TERM=dumb turns
// colour off unless CLICOLOR=1 or CI is present, and CI counts even when empty.
TEST(Colour, ChoiceFollowsTheConventionsInOrder) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    bool tty;
    ColourChoice want;
  };
  const Case cases[] = {
      {{}, true, ColourChoice::always},
      {{}, false, ColourChoice::never},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, true, ColourChoice::never},
      {{{"NO_COLOR", ""}}, true, ColourChoice::always},
      {{{"CLICOLOR_FORCE", "1"}}, false, ColourChoice::always},
      {{{"CLICOLOR_FORCE", ""}}, false, ColourChoice::never},
      {{{"CLICOLOR", "0"}}, true, ColourChoice::never},
      {{{"TERM", "dumb"}}, true, ColourChoice::never},
      {{{"TERM", "dumb"}, {"CLICOLOR", "1"}}, true, ColourChoice::always},
      {{{"TERM", "dumb"}, {"CI", ""}}, true, ColourChoice::always},
      {{{"TERM", "xterm"}}, true, ColourChoice::always},
  };
  for (const auto& c : cases) {
    ColourInputs in;
    // The lookup keeps unset apart from empty, which the CI case needs.
    in.env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    in.stdout_is_terminal = c.tty;
    EXPECT_EQ(colour_choice(in), c.want);
  }
}

// Empty text stays empty, so no stray escape codes are printed around nothing.
TEST(Colour, PaintWrapsOnlyNonEmptyTextWhenOn) {
  EXPECT_EQ(paint_sgr(true, "90", "hint"), "\x1b[90mhint\x1b[0m");
  EXPECT_EQ(paint_sgr(false, "90", "hint"), "hint");
  EXPECT_EQ(paint_sgr(true, "90", ""), "");
}

}  // namespace
}  // namespace qv::cli
