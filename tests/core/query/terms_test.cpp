/*
 * Pins the text rules behind search: how a query is cut into words, what part of it is embedded,
 * which terms it expands to, and when two texts share a word. The functions take plain strings, so
 * the tests need no index.
 */
#include "core/query/terms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::query {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SearchWords, CutsAtNonWordCharacters) {
  EXPECT_THAT(search_words("Retry queue: max_backoff"), ElementsAre("retry", "queue", "max", "backoff"));
  // Single characters are dropped, so "C#", "a" and "b" leave nothing. Accented capitals are
  // lowered too.
  EXPECT_THAT(search_words("C# a b x86 \xc3\x89T\xc3\x89"), ElementsAre("x86", "\xc3\xa9t\xc3\xa9"));
  EXPECT_THAT(search_words("the the"), ElementsAre("the", "the"));
}

TEST(EmbeddingText, PlainWordsOnlyWhenFiltered) {
  EXPECT_EQ(embedding_text("cache -async tag:perf"), "cache");
  // Without a structured filter the text passes unchanged, even its excluded word; adding tag:perf
  // reduces it to the plain words.
  EXPECT_EQ(embedding_text("cache -async"), "cache -async");
  EXPECT_EQ(embedding_text("\"a b\" OR c"), "\"a b\" OR c");
  EXPECT_EQ(embedding_text("NOT tag:x"), "");
  EXPECT_EQ(embedding_text("  "), "  ");
}

TEST(ExpansionTerms, Table) {
  // Stop words and repeats are removed. Two or three words also yield the whole phrase, four do
  // not, and five give no terms at all.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"Embedding model download", {"embedding", "model", "download", "embedding model download"}},
      {"the cache", {"cache"}},
      {"model model", {"model", "model model"}},
      {"one two three four", {"one", "two", "three", "four"}},
      {"one two three four five", {}},
      {"C# a b", {}},
      {"the and of", {}},
      {"Caf\xc3\xa9 OK", {"caf\xc3\xa9", "ok", "caf\xc3\xa9 ok"}},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(expansion_terms(text), want);
  }
}

TEST(SharesWord, Table) {
  // The common prefix must reach the larger of 4 and the shorter length minus 2: "configure" has 9
  // characters, needs 7 and shares 8.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"model", "models", true},
      {"index", "indexing", true},
      {"deploy script", "scripts", true},
      {"cat", "cap", false},
      {"embedding", "embeddings", true},
      {"embedding", "embedded", true},   // prefix of 6, the shorter has 8 characters
      {"embedding", "vector", false},
      {"configure", "configuration", true},
      {"conform", "configuration", false},  // a prefix of 4, the shorter asks for 5
      {"class", "classes", true},
      {"api", "apis", true},
      {"map", "bitmap", false},  // shorter than 4 characters
      {"\xc3\xa9t\xc3\xa9s", "\xc3\xa9t\xc3\xa9", true},
      {"ab", "abc", false},
      {"abcd", "abce", false},
      {"abcde", "abcdx", true},  // prefix 4 >= max(4, 3)
  };
  for (const auto& [a, b, want] : cases) {
    SCOPED_TRACE(std::string(a) + " / " + b);
    EXPECT_EQ(shares_word(a, b), want);
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(shares_word(b, a), want);
  }
}

}  // namespace
}  // namespace qv::query
