/*
 * Runs text through two real tokenizer files and one small inline file, and compares the ids with
 * fixed lists. The real files cover normalization, byte handling, added tokens, the length limit
 * and the way back from ids to text. The inline file has a vocabulary small enough to follow each
 * merge by hand, and a spoiled copy of it shows which files are refused.
 */
#include "core/embed/tokenizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::embed {
namespace {

using ::testing::ElementsAreArray;

// The two real files are large; each is read once for the whole test program.
const Tokenizer& gemma() {
  // QV_DEPS_DIR has to be a string literal set by the build, because it is joined to the path by
  // literal concatenation.
  static const Tokenizer t = *Tokenizer::from_file(QV_DEPS_DIR "/tokenizer-gemma3/package/models/tokenizer.json");
  return t;
}
const Tokenizer& qwen() {
  static const Tokenizer t = *Tokenizer::from_file(QV_DEPS_DIR "/tokenizer-qwen3/package/models/tokenizer.json");
  return t;
}

// The name appears in the failure output through SCOPED_TRACE; the ids include the special tokens
// that encoding adds.
struct Case {
  const char* name;
  std::string text;
  std::vector<std::int32_t> ids;
};

// Expected ids were worked out from the files' vocabularies and merge ranks (each token
// checked against the vocabulary, the merge order replayed by a plain rescanning BPE).
TEST(TokenizerTest, GemmaIds) {
  // Each list begins with 2, put in front of the text; in the last case the second 2 comes from
  // the text itself. In the byte fallback case the bytes F0 93 80 80 give 478, 385, 366, 366, one
  // id per byte and each 238 above the byte's value.
  const Case cases[] = {
      {"one word", "hello", {2, 23391}},
      {"spaces become the metaspace", "Hello world", {2, 9259, 1902}},
      {"punctuation", "Hello, world!", {2, 9259, 236764, 1902, 236888}},
      {"accented letter outside a word token", "café au lait", {2, 123125, 236859, 3229, 61299}},
      {"emoji in the vocabulary", "\xF0\x9F\x99\x82 emoji", {2, 240731, 64334}},
      {"byte fallback", "\xF0\x93\x80\x80 x", {2, 478, 385, 366, 366, 1123}},
      {"added tokens: newlines and runs of spaces", "  two  spaces\n\nnew", {2, 138, 13498, 138, 35220, 108, 1951}},
      {"special token written in the text", "<bos>x", {2, 2, 236781}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(*gemma().encode(c.text), ElementsAreArray(c.ids));
  }
}

TEST(TokenizerTest, QwenIds) {
  // No id is added in front here. Of two spaces before a word, the first stands alone as 220 and
  // the second goes with the word, so "  two" is 220, 1378. The two spellings of "café" must give
  // the same ids.
  const Case cases[] = {
      {"one word", "hello", {14990}},
      {"word and spaced word", "Hello, world!", {9707, 11, 1879, 0}},
      {"byte-level letters", "café au lait", {924, 58858, 7906, 1187, 275}},
      {"NFC joins a combining accent", "cafe\xCC\x81 au lait", {924, 58858, 7906, 1187, 275}},
      {"emoji", "\xF0\x9F\x99\x82 emoji", {145080, 42365}},
      {"space runs and newlines", "  two  spaces\n\nnew", {220, 1378, 220, 12621, 271, 931}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(*qwen().encode(c.text), ElementsAreArray(c.ids));
  }
}

TEST(TokenizerTest, LongInputIsCutFromTheEndKeepingSpecialTokens) {
  std::string text;
  for (int i = 0; i < 800; ++i) text += "word" + std::to_string(i) + " ";
  auto full = *gemma().encode(text);
  // Makes sure the limit really cuts something, and that the three-iterator std::equal below stays
  // inside `full`.
  ASSERT_GT(full.size(), 512u);
  auto cut = *gemma().encode(text, 512);
  // The leading special token counts towards the limit; added on top, it would make 513.
  ASSERT_EQ(cut.size(), 512u);
  EXPECT_EQ(cut[0], 2);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), full.begin()));
  // A text under the limit is left alone: the special token and one word give 2 ids.
  EXPECT_EQ(gemma().encode("short", 512)->size(), 2u);
}

TEST(TokenizerTest, DecodeGivesTheTextBack) {
  // Decoding has to drop the id added in front and join byte tokens into characters again, or the
  // strings would differ.
  const std::string texts[] = {
      "Hello, world!", "  two  spaces\n\nnew\ttab", "café \xF0\x93\x80\x80 \xEA\x99\xAE \xF0\x9F\x99\x82",
      "# Heading\n\n- [ ] item `code` 42", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(gemma().decode(*gemma().encode(text)), text);
    EXPECT_EQ(qwen().decode(*qwen().encode(text)), text);
  }
}

TEST(TokenizerTest, InvalidUtf8IsReadAsReplacementCharacters) {
  // FF cannot occur in UTF-8 and turns into U+FFFD, which is EF BF BD. The literals are split
  // because a hex escape would take the "b" as one more digit.
  EXPECT_EQ(gemma().decode(*gemma().encode("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
}

// A small file exercising the Metaspace pre-tokenizer and a regex split on their own.
constexpr const char* kMetaspaceFile = R"({
  "added_tokens": [{"id": 0, "content": "<s>", "special": true}],
  "normalizer": {"type": "Lowercase"},
  "pre_tokenizer": {"type": "Sequence", "pretokenizers": [
    {"type": "Split", "pattern": {"Regex": "\\p{N}"}, "behavior": "Isolated", "invert": false},
    {"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "first", "split": true}]},
  "post_processor": {"type": "TemplateProcessing",
    "single": [{"SpecialToken": {"id": "<s>", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}}],
    "special_tokens": {"<s>": {"id": "<s>", "ids": [0], "tokens": ["<s>"]}}},
  "decoder": {"type": "Metaspace", "replacement": "\u2581", "prepend_scheme": "first"},
  "model": {"type": "BPE", "unk_token": "?", "fuse_unk": true, "byte_fallback": false,
    "vocab": {"<s>": 0, "?": 1, "\u2581": 2, "a": 3, "b": 4, "1": 5, "\u2581a": 6, "\u2581ab": 7, "2": 8},
    "merges": [["\u2581", "a"], ["\u2581a", "b"]]}
})";

TEST(TokenizerTest, MetaspaceAndRegexSplit) {
  // In the result below, 0 is the special token, 7 is the metaspace with "ab" after two merges, 6
  // the metaspace with "a", 5 the "1", 2 a bare metaspace, 1 the unknown "zz" and 8 the "2".
  auto t = Tokenizer::from_json(kMetaspaceFile);
  ASSERT_TRUE(t) << t.error().message();
  // "AB" is lowered and gets the metaspace because it starts the input; "zz" is one fused
  // unknown; the digits are isolated by the regex and so never merge with their neighbours.
  EXPECT_THAT(*t->encode("AB a1 zz2"), ElementsAreArray({0, 7, 6, 5, 2, 1, 8}));
  // The metaspace put before the first word must not come back as a leading space. The input is
  // lower case because lowering cannot be undone.
  EXPECT_EQ(t->decode(*t->encode("ab ab")), "ab ab");
}

TEST(TokenizerTest, UnknownStepsAndBrokenFilesAreRefused) {
  std::string file = kMetaspaceFile;
  // 11 is the length of "Lowercase" with its quotes. The file stays well-formed JSON, so the
  // refusal comes from the unknown step and not from parsing.
  file.replace(file.find("\"Lowercase\""), 11, "\"Precompiled\"");
  auto t = Tokenizer::from_json(file);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind(), CoreError::Kind::Invalid);
  EXPECT_FALSE(Tokenizer::from_json("{\"model\": "));
  // The error kind separates a file that cannot be read from one whose content is refused.
  EXPECT_EQ(Tokenizer::from_file("/nonexistent/tokenizer.json").error().kind(), CoreError::Kind::Io);
}

}  // namespace
}  // namespace qv::embed
