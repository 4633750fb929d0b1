/*
 * Checks character classes, lower-casing, decoding, trimming and counting. The class functions
 * take one code point, while the others take UTF-8 text. Malformed bytes don't stop the work:
 * decoding yields U+FFFD with a length of one, so a caller can always step on to the next byte.
 */
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace qv::unicode {
namespace {

TEST(Unicode, ClassesFollowTheWordRules) {
  struct Case {
    char32_t ch;
    bool space, word, letter, upper, lower;
  };
  // The underscore is no word character here, unlike in the usual \w of regular expressions, and
  // the zero width space U+200B is not white space. Digits of other scripts and the superscript
  // two are word characters but not letters, and a Han character is a letter without case.
  const Case cases[] = {
      {U' ', true, false, false, false, false},   {U'\u00a0', true, false, false, false, false},
      {U'\u3000', true, false, false, false, false}, {U'\u200b', false, false, false, false, false},
      {U'a', false, true, true, false, true},     {U'Q', false, true, true, true, false},
      {U'7', false, true, false, false, false},   {U'_', false, false, false, false, false},
      {U'\u00aa', false, true, true, false, true}, {U'\u00b2', false, true, false, false, false},
      {U'\u00c9', false, true, true, true, false}, {U'\u00df', false, true, true, false, true},
      {U'\u0663', false, true, false, false, false},  // Arabic-Indic three
      {U'\u2167', false, true, true, true, false},    // Roman numeral eight: Nl, alphabetic
      {U'\u6f22', false, true, true, false, false},   {U'#', false, false, false, false, false},
      {U'\u203a', false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.ch));
    EXPECT_EQ(is_white_space(c.ch), c.space);
    EXPECT_EQ(is_word_char(c.ch), c.word);
    EXPECT_EQ(is_letter(c.ch), c.letter);
    EXPECT_EQ(is_upper(c.ch), c.upper);
    EXPECT_EQ(is_lower(c.ch), c.lower);
  }
}

// The result can be longer than the input, so offsets don't carry over: İ grows from two bytes to
// three, and an invalid byte becomes the three bytes of U+FFFD. Sigma depends on its place, since
// at the end of a word it takes another form.
TEST(Unicode, LowerIsFullCaseMapping) {
  EXPECT_EQ(lower("Hello WORLD"), "hello world");
  EXPECT_EQ(lower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");            // ÉTÉ
  EXPECT_EQ(lower("\xce\x9f\xce\xa3"), "\xce\xbf\xcf\x82");            // ΟΣ: final sigma
  EXPECT_EQ(lower("\xc4\xb0"), "i\xcc\x87");                            // İ
  EXPECT_EQ(lower("\xf0\x90\x90\x80"), "\xf0\x90\x90\xa8");            // Deseret, outside the BMP
  EXPECT_EQ(lower("A\xff"), "a\xef\xbf\xbd");                           // invalid byte
}

TEST(Unicode, DecodeRefusesMalformedSequences) {
  // After one good sequence come an overlong slash, a surrogate, a cut-off sequence, a value above
  // U+10FFFF and a lone continuation byte. Even the four-byte one gives length 1.
  const std::pair<std::string, Decoded> cases[] = {
      {"\xe2\x80\xba", {0x203a, 3}}, {"\xc0\xaf", {0xfffd, 1}},      {"\xed\xa0\x80", {0xfffd, 1}},
      {"\xe2\x80", {0xfffd, 1}},     {"\xf4\x90\x80\x80", {0xfffd, 1}}, {"\x80", {0xfffd, 1}},
  };
  for (const auto& [text, want] : cases) {
    const Decoded got = decode_at(text, 0);
    EXPECT_EQ(got.ch, want.ch) << text;
    EXPECT_EQ(got.len, want.len) << text;
  }
}

TEST(Unicode, TrimAndCount) {
  EXPECT_EQ(trim("\u00a0 a b\t\n\u3000"), "a b");
  // trim keeps an invalid byte as it is, whereas lower replaces it.
  EXPECT_EQ(trim(" \xff "), "\xff");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(char_count("a\u203ab"), 3u);
}

}  // namespace
}  // namespace qv::unicode
