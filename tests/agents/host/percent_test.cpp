/*
 * Pins down the two values that reach the host as header text: folder paths in percent form and
 * the bearer token. Paths must encode to one exact string and decode to the same bytes or to
 * nothing, and a token must match over its full length.
 */
#include "agents/host/percent.h"

#include <gtest/gtest.h>

#include "agents/host/token.h"

namespace qv::host {
namespace {

TEST(Percent, EncodesWhatHeadersCannotCarry) {
  struct Case {
    std::string path, encoded;
    std::optional<std::string> decoded;
  } cases[] = {
      {"C:\\Users\\Jo Smith\\cortex", "C:\\Users\\Jo Smith\\cortex", "C:\\Users\\Jo Smith\\cortex"},
      {"/home/jo/caf\xC3\xA9", "/home/jo/caf%C3%A9", "/home/jo/caf\xC3\xA9"},
      {"/a/100%#1", "/a/100%25%231", "/a/100%#1"},
      {" /lead and trail ", "%20/lead and trail%20", " /lead and trail "},  // trimming would lose them
      // Bytes that are not UTF-8 travel as they are, and the host refuses them: replaced, they
      // would name another folder.
      {"/home/jo/caf\xE9", "/home/jo/caf%E9", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(percent_encode(c.path), c.encoded);
    EXPECT_EQ(percent_decode(c.encoded), c.decoded);
  }
}

TEST(Percent, DecodesStrictly) {
  // Hex digits count in either case, and a plus stays a plus instead of turning into a space.
  EXPECT_EQ(percent_decode("%c3%A9+x"), "\xC3\xA9+x");
  for (std::string bad : {"%", "%2", "%zz", "a%E9", "%C3", "%ED%A0%80"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(percent_decode(bad), std::nullopt);
  }
}

TEST(Token, ComparesWholeValues) {
  auto token = make_token();
  EXPECT_EQ(token.size(), 52u);
  EXPECT_TRUE(token_matches(token, token));
  EXPECT_FALSE(token_matches(token, token.substr(0, 51)));
  EXPECT_FALSE(token_matches(token, token + "x"));
  std::string flipped = token;
  // Picks a letter that differs from the present one, so the tokens differ in their last character
  // only.
  flipped[51] = flipped[51] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(token_matches(token, flipped));
}

}  // namespace
}  // namespace qv::host
