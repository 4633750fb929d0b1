/*
 * Checks a regular expression wrapper whose compile errors come back as values and whose matches
 * give groups and offsets. Options choose letter case, line anchors, machine code and a limit on
 * size. The helpers re and all keep the tests short: one compiles a pattern, the other collects
 * the text of one group from each match. Offsets count bytes of UTF-8 and not characters, which
 * matters wherever a subject goes beyond ASCII.
 */
#include "base/regex.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

Regex re(std::string_view pattern, RegexOptions options = {}) {
  auto r = Regex::compile(pattern, options);
  // EXPECT is used because ASSERT returns without a value, which a function with a result can't
  // do.
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return std::move(r).value();
}

// Group 0 is the whole match. The texts are copied into strings, so they don't depend on the
// matches, which are gone after the loop.
std::vector<std::string> all(const Regex& r, std::string_view subject, std::size_t group = 0) {
  std::vector<std::string> out;
  for (const RegexMatch& m : r.find_all(subject)) out.emplace_back(m.group(group));
  return out;
}

using V = std::vector<std::string>;

TEST(Regex, LeftmostFirstWithLazyAndGreedyRepetition) {
  // The first alternative that fits wins, so a is found although ab would be longer.
  EXPECT_EQ(all(re("a|ab"), "ab"), V{"a"});
  EXPECT_EQ(all(re("<.*?>"), "<a><b>"), (V{"<a>", "<b>"}));
  EXPECT_EQ(all(re("<.*>"), "<a><b>"), V{"<a><b>"});
}

TEST(Regex, LineAnchorsAtLineFeedsOnly) {
  auto m = re("^x$", {.multiline = true});
  EXPECT_EQ(all(m, "x\nx\r\nx"), (V{"x", "x"}));  // "x\r" is not "x" at a line end
  EXPECT_EQ(all(re("^x"), "x\nx"), V{"x"});        // without multi-line: the subject's start only
  EXPECT_EQ(all(re("(?m)^a.$"), "ab\na\r\n"), (V{"ab", "a\r"}));  // "." takes a CR
}

TEST(Regex, UnicodeClasses) {
  EXPECT_EQ(all(re("\\w+"), "straße café"), (V{"straße", "café"}));
  // Both the no-break space and the em space count as white space, hence two matches.
  EXPECT_EQ(all(re("\\s"), "a\u00a0b\u2003c").size(), 2u);
}

TEST(Regex, CaseInsensitive) {
  EXPECT_TRUE(re("my plan", {.case_insensitive = true}).is_match("see MY PLAN"));
  EXPECT_TRUE(re("ärger", {.case_insensitive = true}).is_match("ÄRGER"));
  EXPECT_FALSE(re("my plan").is_match("MY PLAN"));
}

TEST(Regex, Captures) {
  auto r = re("(a)(x)?(b)");
  // In zab the match runs from 1 to 3. The optional group 2 takes no part: has answers false and
  // group gives an empty text. has also answers false for group 9, which the pattern doesn't have.
  auto m = r.find("zab");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start(), 1u);
  EXPECT_EQ(m->end(), 3u);
  EXPECT_TRUE(m->has(1));
  EXPECT_FALSE(m->has(2));
  EXPECT_EQ(m->group(2), "");
  EXPECT_EQ(m->group(3), "b");
  EXPECT_EQ(m->group_start(3), 2u);
  EXPECT_FALSE(m->has(9));

  // More groups than a match keeps in place, and a copy of such a match.
  const auto many = re("(a)(b)(x)?(c)(d)(e)").find_all("-abcde-abcde");
  // The second match starts at 7, after the second dash, so d, which is group 5, lies at 10. Group
  // 3 is the x that is absent.
  ASSERT_EQ(many.size(), 2u);
  const RegexMatch copy = many[1];
  EXPECT_EQ(copy.start(), 7u);
  EXPECT_EQ(copy.group(6), "e");
  EXPECT_EQ(copy.group_start(5), 10u);
  EXPECT_FALSE(copy.has(3));
  EXPECT_FALSE(copy.has(7));
}

TEST(Regex, FindFromAnOffsetAndEmptyMatches) {
  auto r = re("a");
  // The search starts at byte 1, but the result counts from the subject's start. An offset at the
  // end, or beyond it as with 5 below, finds nothing and is no error.
  EXPECT_EQ(r.find("aXa", 1)->start(), 2u);
  EXPECT_FALSE(r.find("aXa", 3));
  EXPECT_FALSE(r.find("a", 5));
  EXPECT_EQ(re("x*").find_all("éa").size(), 3u);  // at 0, after é (two bytes) and at the end
}

TEST(Regex, InvalidUtf8SubjectDoesNotMatch) {
  // The a stands before the bad byte and is still not found: an invalid subject is refused as a
  // whole.
  EXPECT_FALSE(re("a").find("a\xff"));
  EXPECT_TRUE(re("a").find_all("\xff" "a").empty());
}

TEST(Regex, SubjectKnownValidMatchesAlike) {
  for (const bool jit : {false, true}) {
    // x* can match nothing, so the search must move on by whole characters: past the é at 0 the
    // next position is 2 and not 1.
    const Regex r = re("x*|\\w+", {.jit = jit});
    for (const std::string_view subject : {"", "éa b", "ab\ncé ü"}) {
      SCOPED_TRACE(subject);
      std::vector<std::pair<std::size_t, std::size_t>> checked, trusted;
      for (const auto& m : r.find_all(subject)) checked.emplace_back(m.start(), m.end());
      for (const auto& m : r.find_all(subject, Utf8::valid)) trusted.emplace_back(m.start(), m.end());
      EXPECT_EQ(trusted, checked);
      // Offset 2 is past the end of the empty subject and directly after the é in the second one.
      EXPECT_EQ(r.find(subject, 2, Utf8::valid).has_value(), r.find(subject, 2).has_value());
    }
  }
}

TEST(Regex, MachineCodeMatchesAlikeAndFallsBackWhereItsStackRunsOut) {
  EXPECT_EQ(all(re("(?m)^(#{1,6})[ \\t]+(.+?)[ \\t#]*$", {.jit = true}), "# A #\nx\n## B", 2), (V{"A", "B"}));
  // Each repetition of the group leaves a backtracking point: far more than the machine code's
  // stack holds for this subject.
  std::string subject;
  for (int i = 0; i < 100000; ++i) subject += "ab";
  subject += "c";
  const auto m = re("(?:a|b)*c", {.jit = true}).find(subject);
  ASSERT_TRUE(m);
  // All 200001 bytes must be in the match, so running out of stack may not show up as a missing or
  // shorter match.
  EXPECT_EQ(m->end() - m->start(), subject.size());
}

TEST(Regex, CompileErrors) {
  auto bad = Regex::compile("(a");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), CoreError::Kind::Invalid);
  EXPECT_TRUE(bad.error().message().starts_with("invalid input: regex: ")) << bad.error().message();

  // The pattern is only 28 characters long; its compiled form, with up to 200 repetitions, is what
  // goes over the limit.
  auto big = Regex::compile("(?:abcdefgh|ijklmnop){1,200}", {.size_limit = 1000});
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().message().find("exceeds the limit of 1000"), std::string::npos);
  EXPECT_TRUE(Regex::compile("abc", {.size_limit = 1000}));
}

TEST(Regex, SharedAcrossCopies) {
  Regex a = re("b");
  Regex b = a;
  EXPECT_TRUE(b.is_match("abc"));
}

}  // namespace
}  // namespace qv
