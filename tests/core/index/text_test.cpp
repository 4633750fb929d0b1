/*
 * Pins the exact results of the index's text helpers: clipping and shortening text, quoting SQL
 * literals, hex output and today's date. Clipping folds whitespace before it cuts, while
 * shortening keeps the inner whitespace and backs up to a word end.
 */
#include "core/index/text.h"

#include <gtest/gtest.h>

#include "base/clock.h"

namespace qv::index {
namespace {

TEST(IndexTextTest, ClipSnippet) {
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 25; ++i) s += (i ? " " : "") + std::string("abcdefghi");
    return s;
  }();  // 249 characters
  const std::string long_word(300, 'x');
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  // Limits count characters, not bytes, and the ellipsis comes on top of them. Twenty words and 19
  // spaces make 199 characters, so the cut at 200 lands on a space, which is dropped.
  const Case cases[] = {
      {"one\n\ttwo", 200, "one two"},
      {"  \u00a0lead and trail\u3000 ", 200, "lead and trail"},
      {words, 200, words.substr(0, 199) + "\u2026"},
      {long_word, 200, std::string(200, 'x') + "\u2026"},
      {std::string(200, 'y'), 200, std::string(200, 'y')},
      {"\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clip_snippet(c.text, c.max), c.want);
  }
}

TEST(IndexTextTest, Shorten) {
  EXPECT_EQ(shorten("alpha beta gamma", 12), "alpha beta\u2026");
  EXPECT_EQ(shorten("alpha beta gamma", 5), "alpha\u2026");
  EXPECT_EQ(shorten("alpha beta gamma", 6), "alpha\u2026");
  EXPECT_EQ(shorten("alpha beta gamma", 0), "\u2026");
  EXPECT_EQ(shorten("alpha", 5), "alpha");
  // The cut after six characters leaves two trailing spaces, and both go.
  EXPECT_EQ(shorten("a\n\nb  c", 6), "a\n\nb\u2026");
}

TEST(IndexTextTest, LiteralsAndHex) {
  const std::vector<std::string> ids = {"it's", "a'b'c", ""};
  EXPECT_EQ(sql_quote_each(ids), (std::vector<std::string>{"'it''s'", "'a''b''c'", "''"}));
  // The explicit length keeps the leading zero byte from ending the string.
  EXPECT_EQ(to_hex(std::string("\x00\xff", 2)), "00ff");
}

TEST(IndexTextTest, TodayIsTheUtcDate) {
  testing_hooks::ScopedClock clock(1767225605);  // 2026-01-01T00:00:05Z
  EXPECT_EQ(today(), "2026-01-01");
}

}  // namespace
}  // namespace qv::index
