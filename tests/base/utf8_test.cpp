/*
 * Checks UTF-8 validation and the cutting of text to a byte limit without splitting a character.
 * Good and malformed pieces are moved through ASCII text for the first, and limits inside and
 * between characters are tried for the second.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

TEST(Utf8Valid, SequencesAnywhereInLongAsciiRuns) {
  struct Case {
    const char* name;
    std::string piece;
    bool valid;
  };
  // The rows meet at the borders of the encoding: f4 8f bf bf is U+10FFFF, the last code point,
  // and f4 90 80 80 is the one after it.
  const Case kCases[] = {
      {"two bytes", "\xc3\xa9", true},
      {"three bytes", "\xe2\x80\xa6", true},
      {"four bytes", "\xf0\x9f\x98\x80", true},
      {"largest", "\xf4\x8f\xbf\xbf", true},
      {"lone continuation", "\x80", false},
      {"truncated", "\xe2\x80", false},
      {"overlong", "\xc0\xaf", false},
      {"overlong three", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The piece at every offset against the eight-byte steps over ASCII, and at the very end
    // (where a truncated sequence runs out of text).
    for (std::size_t before = 0; before < 20; ++before) {
      SCOPED_TRACE(before);
      // Offsets 0 to 19 pass each position of an eight-byte step at least twice.
      const std::string ascii(before, 'a');
      EXPECT_EQ(utf8::valid(ascii + c.piece + std::string(11, 'b')), c.valid);
      EXPECT_EQ(utf8::valid(ascii + c.piece), c.valid);
    }
  }
  EXPECT_TRUE(utf8::valid(""));
  EXPECT_TRUE(utf8::valid(std::string(64, 'x')));
  // 64 is a whole number of eight-byte steps, so the bad byte lies in the remainder after the last
  // full one.
  EXPECT_FALSE(utf8::valid(std::string(64, 'x') + "\xff"));
}

TEST(Utf8Prefix, CutsBetweenCharacters) {
  const std::string text = "ab\u00e9\u20ac\U0001F600";  // 1 + 1 + 2 + 3 + 4 bytes
  // Limit 3 falls inside é and gives the two bytes before it; 6 falls inside the euro sign and
  // gives four; 10 falls inside the emoji and gives seven. A limit beyond the size gives the whole
  // text.
  const std::pair<std::size_t, std::string> cases[] = {
      {0, ""},         {2, "ab"},          {3, "ab"},
      {4, "ab\u00e9"}, {6, "ab\u00e9"},    {7, "ab\u00e9\u20ac"},
      {10, "ab\u00e9\u20ac"}, {11, text}, {100, text},
  };
  for (const auto& [max, want] : cases) EXPECT_EQ(utf8::prefix(text, max), want) << max;
}

}  // namespace
}  // namespace qv
