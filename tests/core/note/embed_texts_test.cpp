/*
 * Pins the exact prompts built for documents, queries and terms, and the quoting of terms. A
 * document takes two steps: its heading path and text are joined into a body, then the prefix is
 * put in front.
 */
#include "core/note/embed_texts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv {
namespace {

using ::testing::ElementsAre;

TEST(EmbedTexts, PrefixesAreFixed) {
  // A prefix whose length changes stops the build here.
  static_assert(embed::DOCUMENT_PREFIX.size() == 20);
  static_assert(embed::QUERY_PREFIX.size() == 29);
  static_assert(embed::TERM_PREFIX.size() == 59);
  const std::vector<std::string> bodies = {embed::document_body("Setup \u203a Install", "run the installer"),
                                           embed::document_body("Empty", "")};
  EXPECT_THAT(embed::document_prompts(bodies),
              ElementsAre("title: none | text: Setup \u203a Install\n\nrun the installer",
                          "title: none | text: Empty\n\n"));
  // The query is passed on untouched, so its own leading space follows the one that ends the
  // prefix.
  EXPECT_EQ(embed::query_prompt(" a \"b\" OR -c "), "task: search result | query:  a \"b\" OR -c ");
  const std::vector<std::string> terms = {"vector", "vector search"};
  EXPECT_THAT(embed::term_prompts(terms),
              ElementsAre("task: sentence similarity | query: the meaning of the word vector",
                          "task: sentence similarity | query: the meaning of the word vector search"));
  EXPECT_THAT(index::quote_terms(terms), ElementsAre("\"vector\"", "\"vector search\""));
}

}  // namespace
}  // namespace qv
