#include "core/note/chunk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace qv {
namespace {

using chunk::Chunk;
using chunk::chunk_note;
using ::testing::UnorderedElementsAre;

std::vector<std::string> paths(const std::vector<Chunk>& chunks) {
  std::vector<std::string> out;
  for (const Chunk& c : chunks) out.push_back(c.heading_path + " | " + c.text);
  return out;
}

TEST(ChunkNote, HeadingPaths) {
  struct Case {
    const char* name;
    const char* title;
    const char* body;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"no headings", "T", "one\n\ntwo\n", {"T | one\n\ntwo"}},
      {"title heading not repeated", "Setup", "# Setup\nintro\n## Install\nrun it\n",
       {"Setup | intro", "Setup › Install | run it"}},
      {"other level-1 heading enters the path", "Setup", "# setup\nx\n", {"Setup › setup | x"}},
      {"level 3 under 1, then 2 replaces it", "T", "# A\na\n### C\nc\n## B\nb\n",
       {"T › A | a", "T › A › C | c", "T › A › B | b"}},
      {"fence keeps comment lines", "T", "```sh\n# not a heading\n```\n## After\nz\n",
       {"T | ```sh\n# not a heading\n```", "T › After | z"}},
      {"tilde closes backtick fence", "T", "```\n~~~\n# H\nq\n", {"T | ```\n~~~", "T › H | q"}},
      {"unclosed fence", "T", "~~~\n# no\n## no\n", {"T | ~~~\n# no\n## no"}},
      {"ordinary hash lines", "T", "#tag\n####### seven\n  # indented\n## ##\n#\n",
       {"T | #tag\n####### seven\n  # indented\n## ##\n#"}},
      {"closing hashes", "T", "## Notes ##\nn\n", {"T › Notes | n"}},
      {"tab after hashes", "T", "#\tTabbed\nt\n", {"T › Tabbed | t"}},
      {"empty first section uses no position", "T", "\n# H\nh\n", {"T › H | h"}},
      {"CRLF", "T", "a\r\nb\r\n", {"T | a\nb"}},
      {"empty body", "T", "", {"T | "}},
      {"headings only", "T", "# A\n## B\n   \n", {"T | "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chunks = chunk_note(c.title, c.body);
    EXPECT_EQ(paths(chunks), c.want);
    for (std::size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].position, i);
  }
}

TEST(ChunkNote, SplitsLongSectionsAtBlankLines) {
  const std::string p900(899, 'x');
  // Exactly 1800 bytes trimmed: one chunk.
  const std::string at_limit = p900 + "\n\n" + std::string(899, 'y');
  ASSERT_EQ(at_limit.size(), 1800u);
  EXPECT_EQ(chunk_note("T", at_limit).size(), 1u);
  // 1801 bytes is split into paragraphs, which pack again when they fit without the separator.
  auto chunks = chunk_note("T", p900 + "\n\n" + std::string(900, 'y'));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].text.size(), 1801u);
  chunks = chunk_note("T", p900 + "\n\n" + std::string(902, 'y'));
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text, p900);
  EXPECT_EQ(chunks[1].text, std::string(902, 'y'));
  EXPECT_EQ(chunks[1].position, 1u);
  // The separator is not counted: 900 + 900 packs into a piece of 1802 bytes.
  const std::string packed = std::string(900, 'a') + "\n\n" + std::string(900, 'b') + "\n\n" + "c";
  chunks = chunk_note("T", packed);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].text.size(), 1802u);
  EXPECT_EQ(chunks[1].text, "c");
  // One paragraph of 5000 bytes is never cut.
  chunks = chunk_note("T", std::string(5000, 'z'));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].text.size(), 5000u);
  // Three line feeds leave a paragraph starting with a line feed; it is kept untrimmed.
  chunks = chunk_note("T", std::string(1799, 'a') + "\n\n\n" + "b");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[1].text, "\nb");
}

TEST(ChunkNote, WhatComesPastTheLastChunkJoinsIt) {
  // MAX_CHUNKS - 1 sections, then one of two paragraphs, a heading alone and one more section.
  std::string body;
  for (std::size_t i = 0; i + 1 < chunk::MAX_CHUNKS; ++i) body += "## H" + std::to_string(i) + "\nb\n";
  body += "## Last\n" + std::string(1000, 'p') + "\n\n" + std::string(1000, 'q') + "\n";
  body += "## Bare\n### After\r\nafter\n";
  const auto chunks = chunk_note("T", body);
  ASSERT_EQ(chunks.size(), chunk::MAX_CHUNKS);
  EXPECT_EQ(chunks[chunk::MAX_CHUNKS - 2].text, "b");
  const Chunk& last = chunks.back();
  EXPECT_EQ(last.heading_path, "T › Last");
  EXPECT_EQ(last.text, std::string(1000, 'p') + "\n\n" + std::string(1000, 'q') + "\n\n## Bare\n\n### After\n\nafter");
  EXPECT_EQ(last.position, chunk::MAX_CHUNKS - 1);
}

TEST(ChunkNote, LongTitlesAndHeadingsAreCutInHeadingPaths) {
  const std::string title(3000, 't');
  const std::string heading = std::string(1023, 'h') + "\u00e9" + "tail";
  const auto chunks = chunk_note(title, "## " + heading + "\nbody\n");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].heading_path, std::string(1024, 't') + " \u203a " + std::string(1023, 'h'));
  // The heading equal to the title is still known as such.
  EXPECT_EQ(chunk_note(title, "# " + title + "\nbody\n")[0].heading_path, std::string(1024, 't'));
}

std::vector<std::string> no_aliases;

TEST(NoteTerms, WordRules) {
  EXPECT_THAT(index::note_terms("x", "UI and DB, Ok A1 2024 x86 The meaning snake_case", no_aliases),
              UnorderedElementsAre("ui", "db", "x86", "snake", "case"));
  EXPECT_THAT(index::note_terms("x", "\xc3\x89T\xc3\x89 \xc3\x89T \xc3\x89t caf\xc3\xa9", no_aliases),
              UnorderedElementsAre("\xc3\xa9t\xc3\xa9", "\xc3\xa9t", "caf\xc3\xa9"));
  const std::string w30(30, 'w');
  EXPECT_THAT(index::note_terms("x", w30 + " " + w30 + "w", no_aliases), UnorderedElementsAre(w30));
}

TEST(NoteTerms, PairsSeenTwice) {
  EXPECT_THAT(index::note_terms("x", "vector search here. vector search again", no_aliases),
              UnorderedElementsAre("vector", "search", "here", "again", "vector search"));
  EXPECT_THAT(index::note_terms("x", "vector search once", no_aliases),
              UnorderedElementsAre("vector", "search", "once"));
  EXPECT_THAT(index::note_terms("x", "vector, search. vector, search", no_aliases),
              UnorderedElementsAre("vector", "search"));
  // A stop word or a short word breaks the chain; a word with digits pairs with nothing.
  EXPECT_THAT(index::note_terms("x", "alpha the beta. alpha the beta. x86 gamma. x86 gamma", no_aliases),
              UnorderedElementsAre("alpha", "beta", "x86", "gamma"));
  // A line feed ends the segment.
  EXPECT_THAT(index::note_terms("x", "red\nfox\nred\nfox", no_aliases), UnorderedElementsAre("red", "fox"));
}

TEST(NoteTerms, TitleAndAliasPhrases) {
  const std::vector<std::string> aliases = {"Retry-Queue", "one", "a b c d e"};
  EXPECT_THAT(index::note_terms("Vector Search Tuning", "", aliases),
              UnorderedElementsAre("vector search tuning", "retry queue"));
  EXPECT_THAT(index::note_terms("One", "", no_aliases), UnorderedElementsAre());
  EXPECT_THAT(index::note_terms("a b c d e", "", no_aliases), UnorderedElementsAre());
}

TEST(NoteTerms, SpellingsOfOneWord) {
  // Spellings that lower-case alike are one word, for pairs too; two letters count only in capitals.
  EXPECT_THAT(index::note_terms("x", "Vector SEARCH. vector Search. ui UI", no_aliases),
              UnorderedElementsAre("search", "ui", "vector", "vector search"));
  // A title phrase that is also a pair, and an alias that repeats it, give one term.
  EXPECT_THAT(index::note_terms("Vector search", "vector search. vector search", std::vector<std::string>{"vector-search"}),
              UnorderedElementsAre("search", "vector", "vector search"));
}

TEST(NoteTerms, ManyDistinctWords) {
  // Far more distinct words than the text's size suggests: each is kept once, and each pair seen twice.
  std::string text;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    std::string w = "qq";
    int n = i;
    do {
      w += static_cast<char>('a' + n % 26);
      n /= 26;
    } while (n > 0);
    text += w + (i % 2 == 0 ? " " : ". ");
    expected.push_back(w);
  }
  for (int i = 0; i < 3000; i += 2) expected.push_back(expected[i] + " " + expected[i + 1]);
  std::vector<std::string> terms = index::note_terms("x", text + text, no_aliases);
  std::sort(expected.begin(), expected.end());
  std::sort(terms.begin(), terms.end());
  EXPECT_EQ(terms, expected);
}

TEST(StopWords, SortedAndComplete) {
  EXPECT_TRUE(std::is_sorted(chunk::STOP_WORDS.begin(), chunk::STOP_WORDS.end()));
  EXPECT_TRUE(chunk::is_stop_word("the"));
  EXPECT_TRUE(chunk::is_stop_word("your"));
  EXPECT_FALSE(chunk::is_stop_word("not"));
  EXPECT_FALSE(chunk::is_stop_word("The"));
}

}  // namespace
}  // namespace qv
