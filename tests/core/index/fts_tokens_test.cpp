/*
 * Checks that words cut ahead by DocumentTokenizer give the same FTS5 index as cutting them during
 * the insert. A PreparedTokens object pairs texts with their words, and while it lives an insert
 * on the connection picks them up without being passed anything. The tests write rows to "made"
 * under such an object and compare it with "plain", which is filled without one, or with FTS5's
 * integrity check. They also prepare words that don't belong to their text, to show when prepared
 * words are used and when they are not.
 */
#include "core/index/fts_tokens.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/index/fts_functions.h"
#include "testing/temp_dir.h"

namespace qv::index {
namespace {

// Two tables of the keyword index's form, one written with words made ahead.
class FtsTokensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sqlite::Connection::open(dir_ / "t.sqlite", sqlite::OpenMode::read_write_create);
    ASSERT_TRUE(opened);
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(replay_prepared_tokens(*db_));
    for (const char* table : {"plain", "made"}) {
      ASSERT_TRUE(db_->execute_script(std::string("CREATE VIRTUAL TABLE ") + table +
                                      " USING fts5(text, title, heading_path, tokenize = 'porter unicode61');"));
    }
    auto tokenizer = DocumentTokenizer::open();
    ASSERT_TRUE(tokenizer) << tokenizer.error().message();
    tokenizer_.emplace(std::move(*tokenizer));
  }

  TextTokens words(std::string_view text) { return tokenizer_->tokenize(text).value(); }

  void insert(const std::string& table, int rowid, std::string_view text, std::string_view title,
              std::string_view heading) {
    // The rowid is given explicitly so that the same row has the same number in both tables and
    // the lists from found() can be compared.
    ASSERT_TRUE(db_->execute("INSERT INTO " + table + " (rowid, text, title, heading_path) VALUES (?1, ?2, ?3, ?4)",
                             rowid, text, title, heading));
  }

  std::vector<std::int64_t> found(const std::string& table, const std::string& query) {
    std::vector<std::int64_t> out;
    auto st = db_->prepare("SELECT rowid FROM " + table + " WHERE " + table + " MATCH ?1 ORDER BY rowid");
    EXPECT_TRUE(st);
    if (!st) return out;
    EXPECT_TRUE(st->bind(query));
    while (st->step().value_or(false)) out.push_back(st->get<std::int64_t>(0).value());
    return out;
  }

  // FTS5's own check: the index holds exactly the words its tokenizer makes of the stored rows.
  bool intact(const std::string& table) {
    // FTS5 takes commands as inserts into a hidden column named after the table, and a mismatch
    // comes back as an error of that statement, so its success is the answer.
    return static_cast<bool>(db_->execute("INSERT INTO " + table + " (" + table + ") VALUES ('integrity-check')"));
  }

  qv::testing::TempDir dir_;
  std::optional<sqlite::Connection> db_;
  std::optional<DocumentTokenizer> tokenizer_;
};

TEST_F(FtsTokensTest, WordsMadeAheadIndexAsTheTableWouldHave) {
  struct Row {
    std::string text, title, heading;
  };
  // The rows bring stems, accents, text without spaces, words with digits and punctuation, empty
  // columns, a title equal to its heading, and single words of 5000 and 300 letters.
  const std::vector<Row> rows = {
      {"Running runners ran; the connection's retries reconnected.", "Retry plan", "Retry plan › Steps ops"},
      {"Café crème, naïve résumé — ÀÉÎÕÜ and straße", "Éclair", ""},
      {"日本語のテキスト, emoji 🙂 and x86_64 v1.2.3 foo-bar baz_qux", "", " tag/nested"},
      {"", "Only a title", "Only a title"},
      {std::string(5000, 'a') + " tail " + std::string(3, '\n') + "end", std::string(300, 'b'), "h"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    const int rowid = static_cast<int>(i + 1);
    // Inserted before `prepared` exists, so this row is cut in the usual way and can serve as the
    // reference.
    insert("plain", rowid, r.text, r.title, r.heading);
    const std::array<TextTokens, 3> made = {words(r.text), words(r.title), words(r.heading)};
    const std::array<std::string_view, 3> texts = {r.text, r.title, r.heading};
    // The pointers refer into `made`. `prepared` is declared last and therefore goes first, while
    // the texts and words it was given are still there.
    const std::array<const TextTokens*, 3> pointers = {&made[0], &made[1], &made[2]};
    const PreparedTokens prepared(texts, pointers);
    insert("made", rowid, r.text, r.title, r.heading);
  }
  EXPECT_TRUE(intact("made"));
  // The phrase "v1 2 3" needs the words of v1.2.3 at consecutive positions, and heading_path:steps
  // needs them in the right column, so more than the bare set of words is compared.
  for (const char* query : {"run", "retry", "connect", "cafe", "creme", "resume", "strasse", "日本語のテキスト", "x86_64",
                            "foo", "tag", "nested", "title", "tail", "end", "eclair", "\"v1 2 3\"", "heading_path:steps"}) {
    EXPECT_EQ(found("made", query), found("plain", query)) << query;
  }
}

TEST_F(FtsTokensTest, OnlyTheTextTheWordsWereMadeOfTakesThem) {
  const TextTokens alpha = words("alpha");
  {
    // Words prepared for "beta" that are not its own: the table takes them (and no longer
    // matches its rows, which its check finds), which shows that prepared words are used.
    const std::array<std::string_view, 1> texts = {"beta"};
    const std::array<const TextTokens*, 1> pointers = {&alpha};
    const PreparedTokens prepared(texts, pointers);
    insert("made", 1, "beta", "gamma", "");
  }
  EXPECT_EQ(found("made", "alpha"), std::vector<std::int64_t>{1});
  // The title had no words prepared, so it was cut from its own text.
  EXPECT_EQ(found("made", "gamma"), std::vector<std::int64_t>{1});
  EXPECT_FALSE(intact("made"));
  // Deleting a row takes out the words its stored text gives, here "beta", and would leave "alpha"
  // behind. The rebuild makes the index anew from the now empty table.
  ASSERT_TRUE(db_->execute("DELETE FROM made"));
  ASSERT_TRUE(db_->execute("INSERT INTO made (made) VALUES ('rebuild')"));
  {
    // Any other text, and a text asked for again, is cut as usual.
    const std::array<std::string_view, 1> texts = {"beta"};
    const std::array<const TextTokens*, 1> pointers = {&alpha};
    const PreparedTokens prepared(texts, pointers);
    // The columns are cut in order: "delta" has no prepared words, the title "beta" takes "alpha",
    // and the heading, the second "beta", is cut as itself. The four checks below follow from
    // that.
    insert("made", 2, "delta", "beta", "beta");
  }
  EXPECT_EQ(found("made", "alpha"), std::vector<std::int64_t>{2});
  EXPECT_EQ(found("made", "delta"), std::vector<std::int64_t>{2});
  EXPECT_EQ(found("made", "heading_path:beta"), std::vector<std::int64_t>{2});
  EXPECT_EQ(found("made", "title:beta"), std::vector<std::int64_t>{});
  // Without prepared words nothing is replayed.
  insert("made", 3, "beta", "", "");
  // Row 2 matches through its heading and row 3 through its text.
  EXPECT_EQ(found("made", "beta"), (std::vector<std::int64_t>{2, 3}));
}

}  // namespace
}  // namespace qv::index
