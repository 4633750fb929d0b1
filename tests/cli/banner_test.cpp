/*
 * Checks the banner text at 80 columns and when no width is known, where six art rows are drawn,
 * and at 79, where the plain name replaces them.
 */
#include "cli/banner.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv::clack {
namespace {

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "═" adds 1 although it
// takes three bytes. Rows can then be compared by characters.
std::size_t columns(const std::string& line) {
  std::size_t n = 0;
  for (char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(Banner, SixEvenRowsFromEightyColumnsOneWordBelow) {
  std::string wide = banner_text(80, false);
  std::istringstream in(wide);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "");
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(columns(lines[i]), columns(lines[1]));
  EXPECT_EQ(lines[7], "Memory for you and your agents.");
  EXPECT_EQ(lines[8], "");
  EXPECT_EQ(banner_text(std::nullopt, false), wide);
  EXPECT_EQ(banner_text(79, false), "\nQUILLVANE\nMemory for you and your agents.\n\n");
  EXPECT_EQ(banner_text(79, true),
            "\n\x1b[38;5;191m\x1b[1mQUILLVANE\x1b[0m\n\x1b[2mMemory for you and your agents.\x1b[0m\n\n");
  EXPECT_TRUE(banner_text(100, true).find("\x1b[38;5;64m ╚══▀▀═╝") != std::string::npos);
}

}  // namespace
}  // namespace qv::clack
