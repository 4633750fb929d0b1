/*
 * Checks counted_bm25 and bounded_snippet against FTS5's own bm25 and snippet, running both over
 * the same rows and comparing the text of the results. Each test fills one FTS5 table in a
 * temporary database through add(); each_row() then evaluates an SQL expression for the rows a
 * query matches, and snippets() builds such an expression for either snippet function. A second
 * test uses very long rows, where bounded_snippet looks at a limited number of tokens and its
 * results are written out by hand.
 */
#include "core/index/fts_functions.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace qv::index {
namespace {

class FtsFunctionsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests may dereference db_. The
  // functions belong to the connection they are registered on, not to the database file.
  void SetUp() override {
    auto opened = sqlite::Connection::open(dir_ / "t.sqlite", sqlite::OpenMode::read_write_create);
    ASSERT_TRUE(opened);
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(register_fts_functions(*db_));
    ASSERT_TRUE(db_->execute_script(
        "CREATE VIRTUAL TABLE t USING fts5(text, title, heading_path, tokenize = 'porter unicode61');"));
  }

  void add(const std::string& text, const std::string& title = "") {
    ASSERT_TRUE(db_->execute("INSERT INTO t (text, title, heading_path) VALUES (?1, ?2, '')", text, title));
  }

  // `expression` of each row matching `query`, in rowid order, as text.
  std::vector<std::string> each_row(const std::string& expression, const std::string& query) {
    auto st = db_->prepare("SELECT " + expression + " FROM t WHERE t MATCH ?1 ORDER BY rowid");
    EXPECT_TRUE(st) << st.error().message();
    // A statement that can't be prepared gives an empty list, and a failing step ends the loop
    // below like the last row does, so callers see a failure as missing rows.
    if (!st) return {};
    EXPECT_TRUE(st->bind(query));
    std::vector<std::string> out;
    while (st->step().value_or(false)) out.push_back(st->get<std::string>(0).value_or("<error>"));
    return out;
  }
  std::vector<std::string> snippets(const std::string& function, const std::string& query, int tokens) {
    // Both functions take the same arguments: column 0 (text), the marks before and after a hit,
    // the ellipsis and the number of tokens.
    return each_row(function + "(t, 0, char(2), char(3), '…', " + std::to_string(tokens) + ")", query);
  }

  qv::testing::TempDir dir_;
  std::optional<sqlite::Connection> db_;
};

TEST_F(FtsFunctionsTest, AgreeWithFts5Bm25AndSnippet) {
  // Prose with sentences, colons, repeats, stems, overlapping phrases and hits far in; and rows
  // of random words with punctuation, which put hits and sentence starts everywhere.
  add("Retry the queue. The queue retries: backoff doubles each time the queue is full.");
  add("deploying the deploy script deployed nothing; deploy again after the review of the deploy");
  add("a b a b a b a b a b a b a b a b a b a b a b a b a b a b");
  add("  \n\nLeading blank lines. Then words:\tcache cache\ncache, and an ending without a stop");
  add("Unicode: caf\u00e9 na\u00efve \u00fcbung caf\u00e9. \u00dcbung macht den Meister.", "cache title only");
  // Here the hit is in the title alone, so column 0 has nothing to mark, yet the row still matches
  // and needs a snippet.
  add("only the title matches here", "cache");
  // A word longer than the stemmer takes, and words it shortens: the snippet's positions are the same.
  add(std::string(90, 'x') + "ations cache relational hopefulness cache", "");
  // The fixed seed repeats the same rows on the next run, so a failure can be reproduced.
  std::mt19937 rng(5);
  const char* words[] = {"cache", "queue", "retry", "alpha", "beta", "gamma", "delta", "deploy", "a", "b"};
  const char* gaps[] = {" ", " ", " ", ". ", ": ", ", ", "\n", "\n\n", ".\n", " - "};
  for (int row = 0; row < 60; ++row) {
    std::string text;
    const int length = 5 + static_cast<int>(rng() % 120);
    for (int w = 0; w < length; ++w) text += std::string(words[rng() % 10]) + gaps[rng() % 10];
    add(text);
  }
  const char* queries[] = {"cache",        "queue OR retry",     "\"a b\"",       "\"a b a\" OR b",
                           "deploy",       "alpha OR beta OR gamma OR delta", "NEAR(alpha gamma, 3)",
                           "cache OR \"queue retry\""};
  for (const char* query : queries) {
    SCOPED_TRACE(query);
    // Every digit of the scores: the ranking must not move.
    for (const char* weights : {"", ", 1.0, 3.0, 1.5", ", 2.5"}) {
      const std::string args = std::string("t") + weights;
      // The '!' matters: without it SQLite's printf stops at 16 significant digits and a
      // difference in the last one would be hidden.
      const auto want = each_row("printf('%!.17g', bm25(" + args + "))", query);
      EXPECT_EQ(each_row("printf('%!.17g', counted_bm25(" + args + "))", query), want) << weights;
    }
    // 64 is the most tokens FTS5 documents for snippet, and 0 lies below its documented minimum.
    for (int tokens : {0, 1, 5, 16, 64}) {
      SCOPED_TRACE(std::string(query) + " / " + std::to_string(tokens));
      const auto want = snippets("snippet", query, tokens);
      // Two empty lists would compare equal, so a query that fails or matches nothing must not
      // count as agreement.
      EXPECT_FALSE(want.empty());
      EXPECT_EQ(snippets("bounded_snippet", query, tokens), want);
    }
  }
}

TEST_F(FtsFunctionsTest, LongChunksAreLookedAtFromTheirStart) {
  std::string repeated;
  for (int i = 0; i < 200000; ++i) repeated += "lorem ";
  add(repeated);
  std::string far;
  // Puts the needle 100 tokens beyond the number bounded_snippet looks at.
  for (int i = 0; i < SNIPPET_SCAN_TOKENS + 100; ++i) far += "filler ";
  add(far + "needle");

  std::string marked;
  // Each hit has its own pair of marks, even next to another hit. There is an ellipsis at the end
  // but none in front, because the snippet starts with the chunk's first token.
  for (int i = 0; i < 16; ++i) marked += std::string(i ? " " : "") + "\x02lorem\x03";
  EXPECT_EQ(snippets("bounded_snippet", "lorem", 16), std::vector<std::string>{marked + "…"});
  // A hit past the tokens looked at: the chunk's start, unmarked.
  std::string start;
  for (int i = 0; i < 16; ++i) start += std::string(i ? " " : "") + "filler";
  EXPECT_EQ(snippets("bounded_snippet", "needle", 16), std::vector<std::string>{start + "…"});
}

}  // namespace
}  // namespace qv::index
