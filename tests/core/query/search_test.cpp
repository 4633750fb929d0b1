/*
 * Exercises note search at two levels. The first fixture adds notes to a SearchIndex, calls
 * index::search through a helper that turns an error into a test failure, and mostly compares the
 * hit ids joined in rank order. Notes in one test tend to share their matching text, so that
 * status, links, folders, tags or vectors decide the outcome. The second fixture fills the index
 * first, then hands it to an assembled Cortex and runs ops::search with stderr captured, so that
 * hits and messages can both be checked while the embedder is absent, not ready, failing or
 * working.
 */
#include "core/query/search.h"

#include <gtest/gtest.h>

#include "core/cortex.h"
#include "core/query/search_fixture.h"

namespace qv {
namespace {

using qv::testing::NoteRow;
using qv::testing::SearchIndex;
using qv::testing::WordEmbedder;

// Joins the ids with commas in rank order, so one string comparison checks order, count and
// identity together. No hits give an empty string.
std::string ids(const std::vector<SearchHit>& hits) {
  std::string out;
  for (const auto& h : hits) out += (out.empty() ? "" : ",") + h.note_id;
  return out;
}

class IndexSearchTest : public ::testing::Test {
 protected:
  // The span only borrows the floats. `vector` is a by-value parameter and lives until the return,
  // so the view stays valid during the call. An error is recorded as a failure and becomes an
  // empty list, so a test that expects no hits still fails when the search itself failed.
  std::vector<SearchHit> search(SearchQuery q, std::optional<std::vector<float>> vector = std::nullopt) {
    std::optional<std::span<const float>> view;
    if (vector) view = *vector;
    auto hits = index::search(db_.index(), q, view, {});
    EXPECT_TRUE(hits) << hits.error().message();
    return hits ? *hits : std::vector<SearchHit>{};
  }
  // Sets the text alone; a test changes the other fields where it needs to.
  static SearchQuery q(std::string text) {
    SearchQuery query;
    query.query = std::move(text);
    return query;
  }
  // Notes "<prefix>0" to "<prefix><count - 1>" in memory, with `body` and the one tag.
  void add_notes(std::string_view prefix, std::size_t count, const std::string& body, const std::string& tag) {
    // Ids and paths are both built from the prefix, so two calls in one test need different
    // prefixes to stay apart.
    for (std::size_t i = 0; i < count; ++i) {
      db_.add({.id = fmt::format("{}{}", prefix, i), .path = fmt::format("memory/{}{}.md", prefix, i),
               .title = std::string(prefix), .body = body, .tags = {tag}});
    }
  }

  SearchIndex db_;
};

TEST_F(IndexSearchTest, ASupersededDecisionNeverOutranksItsSuccessor) {
  // Title and body are the same in both notes, so the text match cannot separate them. Only the
  // status and the `supersedes` link can.
  db_.add({.id = "old", .path = "decisions/0001-cache.md", .title = "Cache", .body = "use an lru cache",
           .folder = "decisions", .status = "superseded"});
  db_.add({.id = "new", .path = "decisions/0002-cache.md", .title = "Cache", .body = "use an lru cache",
           .folder = "decisions", .status = "accepted", .supersedes = "old"});
  // Left out of the ranking, the predecessor follows its strong successor.
  auto hits = search(q("lru cache"));
  ASSERT_EQ(ids(hits), "new,old");
  // A score of 0 marks a hit that was attached to its successor instead of being ranked. It takes
  // over the successor's relevance, keeps a neutral boost of 1, and still gets its heading and
  // snippet.
  EXPECT_EQ(hits[1].score, 0.0);
  EXPECT_EQ(hits[1].relevance, hits[0].relevance);
  EXPECT_EQ(hits[1].breakdown.boost, 1.0);
  EXPECT_EQ(hits[1].heading_path, "Cache");
  EXPECT_EQ(hits[1].snippet, "use an lru cache");
  // With history both are ranked, the successor first.
  auto history = q("lru cache");
  history.include_history = true;
  EXPECT_EQ(ids(search(history)), "new,old");
}

TEST_F(IndexSearchTest, AStaleFactRanksBelowAValidOne) {
  // Both notes are stored as valid and differ only in the review date. The years 2000 and 2999
  // keep one overdue and the other not yet due whatever day the test runs.
  db_.add({.id = "stale", .path = "facts/0001-a.md", .title = "A", .body = "the port is 8080", .folder = "facts",
           .status = "valid", .review_due = "2000-01-01"});
  db_.add({.id = "fresh", .path = "facts/0002-b.md", .title = "A", .body = "the port is 8080", .folder = "facts",
           .status = "valid", .review_due = "2999-01-01"});
  const auto hits = search(q("port 8080"));
  ASSERT_EQ(ids(hits), "fresh,stale");
  // The status reported is not the stored "valid": the passed review date turns it into
  // "needs-review", and the boost of 0.9 puts the note second.
  EXPECT_EQ(hits[1].status, "needs-review");
  EXPECT_EQ(hits[1].breakdown.boost, 0.9);
}

TEST_F(IndexSearchTest, AKeywordSearchFollowsEveryWriteToTheNotesItRanks) {
  // Notes holding the word more and more often, the last most: what a search keeps of them
  // beside the index must not outlive a write, through this connection or another.
  for (int i = 0; i < 30; ++i) {
    // Note i holds "alpha" i + 1 times, from once in n00 to 30 times in n29. The filler words
    // cycle through w0 to w6.
    std::string body = "alpha";
    for (int w = 0; w < i; ++w) body += fmt::format(" alpha w{}", w % 7);
    db_.add({.id = fmt::format("n{:02}", i), .path = fmt::format("memory/n{}.md", i), .title = "N", .body = body});
  }
  auto query = q("alpha");
  // Asking for four first reveals which note moves up to third place once the top one is gone.
  query.k = 4;
  const std::string four = ids(search(query));
  query.k = 3;
  const std::string before = ids(search(query));
  // Four ids of three characters and three commas make 15 characters; the first three ids with two
  // commas make 11.
  ASSERT_EQ(four.size(), 15u);
  ASSERT_EQ(before, four.substr(0, 11));
  const std::string first = before.substr(0, 3);
  // A second connection to the same database file. Its writes do not pass through the first
  // connection, which has to notice them all the same.
  auto other = index::open_writable(db_.dir() / "index.sqlite");
  ASSERT_TRUE(other) << other.error().message();
  ASSERT_TRUE(other->db().execute("UPDATE notes SET status = 'retired' WHERE id = ?1", first));
  // Dropping four characters removes the first id and its comma, which leaves the second to fourth
  // notes: the new top three once the first is retired.
  EXPECT_EQ(ids(search(query)), four.substr(4));
  // Back in force through this connection: first again.
  ASSERT_TRUE(db_.index().db().execute("UPDATE notes SET status = NULL WHERE id = ?1", first));
  EXPECT_EQ(ids(search(query)), before);
}

TEST_F(IndexSearchTest, PredecessorChainStopsAt32AndKCuts) {
  // n00 <- n01 <- ... <- n40: each note supersedes the one before; only n40 is in force.
  for (int i = 0; i <= 40; ++i) {
    // Only n40 holds the searched word, so every other hit can arrive through the chain of
    // `supersedes` links alone.
    NoteRow row{.id = fmt::format("n{:02}", i), .path = fmt::format("decisions/{:04}.md", i), .title = "D",
                .body = i == 40 ? "zebra crossing" : "other", .folder = "decisions",
                .status = i == 40 ? "accepted" : "superseded"};
    // n00 starts the chain and has no predecessor to name.
    if (i > 0) row.supersedes = fmt::format("n{:02}", i - 1);
    db_.add(row);
  }
  auto query = q("zebra");
  // A k of 100 is above the 41 notes, so the limit on the chain is what ends the list, not k.
  query.k = 100;
  auto hits = search(query);
  // n40 and 32 predecessors make 33 hits. The last is n08, since 40 - 32 = 8; n07 to n00 are left
  // out.
  ASSERT_EQ(hits.size(), 33u);
  EXPECT_EQ(hits.front().note_id, "n40");
  EXPECT_EQ(hits.back().note_id, "n08");
  query.k = 5;
  // Predecessors count towards k: one ranked hit and four attached ones fill the five places.
  EXPECT_EQ(search(query).size(), 5u);
}

TEST_F(IndexSearchTest, KIsClamped) {
  // All 120 notes match, more than the upper bound of 100, so each size below is set by k and not
  // by a shortage of notes.
  for (int i = 0; i < 120; ++i) {
    db_.add({.id = fmt::format("m{:03}", i), .path = fmt::format("memory/{:03}.md", i), .title = "M",
             .body = "shared word"});
  }
  auto query = q("shared");
  // Zero is raised to 1 and 500 is lowered to 100, while 7 lies within the range and is used as
  // given.
  query.k = 0;
  EXPECT_EQ(search(query).size(), 1u);
  query.k = 500;
  EXPECT_EQ(search(query).size(), 100u);
  query.k = 7;
  EXPECT_EQ(search(query).size(), 7u);
}

TEST_F(IndexSearchTest, FolderWildcardsMatchOnlyThemselves) {
  // In an SQL LIKE pattern `_` stands for one character and `%` for any run of them. Taken as
  // patterns, "a_b" would also find axb/ and "c%d" would also find cxd/. The `folder` field is
  // "user" in every note, so the filter has to go by the path.
  db_.add({.id = "u", .path = "a_b/one.md", .title = "One", .body = "kiwi", .folder = "user"});
  db_.add({.id = "x", .path = "axb/two.md", .title = "Two", .body = "kiwi", .folder = "user"});
  db_.add({.id = "p", .path = "c%d/three.md", .title = "Three", .body = "kiwi", .folder = "user"});
  db_.add({.id = "q", .path = "cxd/four.md", .title = "Four", .body = "kiwi", .folder = "user"});
  db_.add({.id = "deep", .path = "a_b/sub/five.md", .title = "Five", .body = "kiwi", .folder = "user"});
  // Slashes around the folder make no difference and subfolders are included. Whole path segments
  // must match: "a" finds nothing although "a_b" begins with it.
  const std::pair<const char*, const char*> cases[] = {
      {"a_b", "u,deep"}, {"/a_b/", "u,deep"}, {"a_b/sub", "deep"}, {"c%d", "p"}, {"a", ""}, {"axb", "x"},
  };
  for (const auto& [folder, want] : cases) {
    SCOPED_TRACE(folder);
    auto query = q("kiwi");
    query.folder = folder;
    auto hits = search(query);
    // Rank is not the point here. Sorting by path gives a fixed order, with a_b/one.md before
    // a_b/sub/five.md, hence "u,deep".
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(ids(hits), want);
  }
}

TEST_F(IndexSearchTest, TagsMatchAcrossHashAndLetterCase) {
  db_.add({.id = "t", .path = "memory/t.md", .title = "T", .body = "mango", .tags = {"Perf"}});
  // The literal is split because a hex escape takes in every hex digit that follows it, and the
  // "b" of "bung" is one. The tag is stored with a capital U umlaut and searched with the small
  // one, so case folding must reach beyond ASCII.
  db_.add({.id = "u", .path = "memory/u.md", .title = "U", .body = "mango", .tags = {"\xc3\x9c" "bung"}});
  db_.add({.id = "o", .path = "memory/o.md", .title = "O", .body = "mango", .tags = {"other"}});
  // Several tags must all be on the same note: "perf" and "other" each exist, but on different
  // notes, so together they find nothing. The apostrophe in "it's" must match nothing rather than
  // break the statement.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"perf"}, "t"}, {{"#PERF"}, "t"}, {{"##Perf"}, "t"}, {{"\xc3\xbc" "bung"}, "u"}, {{"perf", "other"}, ""},
      {{"it's"}, ""},
  };
  for (const auto& [tags, want] : cases) {
    auto query = q("mango");
    query.tags = tags;
    EXPECT_EQ(ids(search(query)), want) << tags.front();
  }
  // The query language's tag filters, in either spelling and case.
  for (const char* text : {"mango #PERF", "mango tag:perf", "mango TAGS:\"Perf\""}) {
    EXPECT_EQ(ids(search(q(text))), "t") << text;
  }
}

TEST_F(IndexSearchTest, FiltersAloneListNewestFirst) {
  db_.add({.id = "a", .path = "memory/a.md", .title = "A", .body = "first chunk", .tags = {"x"},
           .updated = "2024-01-01"});
  // An empty body must not keep a note out of a list made by filters alone.
  db_.add({.id = "b", .path = "memory/b.md", .title = "B", .body = "", .tags = {"x"}, .updated = "2025-01-01"});
  db_.add({.id = "c", .path = "memory/c.md", .title = "C", .body = "c", .tags = {"x"}});
  db_.add({.id = "d", .path = "memory/d.md", .title = "D", .body = "d", .tags = {"y"}, .updated = "2026-01-01"});
  const auto hits = search(q("#x"));
  // Newest first: b from 2025, a from 2024, then c, which was given no date. The note d is the
  // newest of all but carries another tag.
  ASSERT_EQ(ids(hits), "b,a,c");
  // With no words to rank by, the score stays 0 and the relevance is a full 1. Heading and snippet
  // are still filled in.
  EXPECT_EQ(hits[1].score, 0.0);
  EXPECT_EQ(hits[1].relevance, 1.0);
  EXPECT_EQ(hits[1].snippet, "first chunk");
  EXPECT_EQ(hits[1].heading_path, "A");
  EXPECT_EQ(ids(search(q("-#x"))), "d");
  // The notes here are added without a status, yet status:none does not find them.
  EXPECT_EQ(ids(search(q("type:memory status:none"))), "");
}

TEST_F(IndexSearchTest, StructuredFiltersNarrowTheRanking) {
  db_.add({.id = "f", .path = "facts/f.md", .title = "F", .body = "lemon", .folder = "facts", .status = "valid"});
  db_.add({.id = "m", .path = "memory/m.md", .title = "M", .body = "lemon"});
  db_.add({.id = "d", .path = "decisions/d.md", .title = "D", .body = "lemon", .folder = "decisions",
           .status = "proposed"});
  // All three notes hold "lemon", so the filters alone decide which are returned. Terms side by
  // side must all hold, as in the second query where two exclusions leave only m, while OR in
  // brackets accepts either side.
  EXPECT_EQ(ids(search(q("lemon is:fact"))), "f");
  EXPECT_EQ(ids(search(q("lemon -is:fact -in:decisions"))), "m");
  EXPECT_EQ(ids(search(q("lemon (type:adr OR status:valid)"))), "f,d");
}

TEST_F(IndexSearchTest, FiltersComeBeforeTheVectorRanking) {
  // 60 untagged notes sit right on the query vector; the one tagged note is far from it.
  for (int i = 0; i < 60; ++i) {
    const auto c = db_.add({.id = fmt::format("near{:02}", i), .path = fmt::format("memory/near{:02}.md", i),
                            .title = "N", .body = "something"});
    // A chunk's vector is set through the id that `add` returns. These vectors equal the query
    // vector, so each near note has similarity 1 against 0.1 for the tagged one.
    db_.set_vector(c[0], {1, 0});
  }
  const auto tagged = db_.add({.id = "tagged", .path = "memory/tagged.md", .title = "T", .body = "other",
                               .tags = {"wanted"}});
  db_.set_vector(tagged[0], {0.1f, 0.995f});
  auto query = q("meaning #wanted");
  // With a single place to fill, picking the nearest chunks first and filtering afterwards could
  // lose the tagged note behind the 60 others.
  query.k = 1;
  EXPECT_EQ(ids(search(query, std::vector<float>{1, 0})), "tagged");
  query.query = "meaning";
  // The same restriction given through the `tags` field instead of the query text must behave
  // alike.
  query.tags = {"wanted"};
  EXPECT_EQ(ids(search(query, std::vector<float>{1, 0})), "tagged");
}

TEST_F(IndexSearchTest, StructuredFiltersKeepNotesWhateverTheirIds) {
  // Ids that JSON or SQL would have to escape go through the bound set byte for byte, as the
  // matching ids (IN) and as the others when those are fewer (NOT IN): the odd notes are fewer.
  const char* odd[] = {"a'1", "b\"q", "c\\d", "\xc3\xa9t\xc3\xa9", "e\tf", "g\u2028h"};
  for (std::size_t i = 0; i < std::size(odd); ++i) {
    db_.add({.id = odd[i], .path = fmt::format("memory/{}.md", i), .title = "X", .body = "plum", .tags = {"x"}});
  }
  // One more plain note than odd ones, 7 against 6, makes the odd notes the smaller side in every
  // query below. "#x" finds them as the matches, "#y" leaves them out as the others.
  const std::size_t plain = std::size(odd) + 1;
  add_notes("p", plain, "plum", "y");
  auto query = q("plum #x");
  // Above the 13 notes in total, so no count below is cut by k.
  query.k = 20;
  EXPECT_EQ(search(query).size(), std::size(odd));
  query.query = "plum -#y";
  EXPECT_EQ(search(query).size(), std::size(odd));
  query.query = "plum #y";
  EXPECT_EQ(search(query).size(), plain);
  query.query = "plum #none";
  EXPECT_EQ(ids(search(query)), "");
  // Excluding a tag that no note has must leave all 13 notes in, just as requiring it leaves none.
  query.query = "plum -#none";
  EXPECT_EQ(search(query).size(), std::size(odd) + plain);

  // One of three nodes is tagged. "#x" matches one and leaves two, so the matching ids are bound;
  // "-#x" matches two and leaves one, so the other id is bound and the test is negated.
  std::vector<GraphNode> nodes(3);
  nodes[0].tags = {"x"};
  EXPECT_EQ(index::structured_filter(*query::parse("#x"), nodes).condition,
            " AND n.id IN (SELECT value FROM json_each(note_ids_json(?4)))");
  EXPECT_EQ(index::structured_filter(*query::parse("-#x"), nodes).condition, " AND NOT note_in(?4, n.id)");
  // Empty sets are constants of the statement, so SQLite can skip the search or the check.
  EXPECT_EQ(index::structured_filter(*query::parse("#none"), nodes).condition, " AND 0 AND ?4 IS NULL");
  EXPECT_EQ(index::structured_filter(*query::parse("-#none"), nodes).condition, " AND ?4 IS NULL");
  // A filter that lets every note through has no ids to bind.
  EXPECT_FALSE(index::structured_filter(*query::parse("-#none"), nodes).ids);
}

TEST_F(IndexSearchTest, AStructuredFilterOfManyNotesTestsEachRowAgainstItsSet) {
  // More matching notes than are looked up one by one: each row is tested against the bound set,
  // the odd ids byte for byte among them.
  const char* odd[] = {"a'1", "b\"q", "c\\d", "\xc3\xa9t\xc3\xa9", "e\tf", "g\u2028h"};
  for (std::size_t i = 0; i < std::size(odd); ++i) {
    db_.add({.id = odd[i], .path = fmt::format("memory/{}.md", i), .title = "X", .body = "quince plum", .tags = {"x"}});
  }
  // With the six odd notes this makes 306 notes tagged x against 320 tagged y, so x is the smaller
  // side whichever tag is asked for.
  add_notes("m", 300, "plum", "x");
  add_notes("p", 320, "plum", "y");
  auto query = q("quince #x");
  query.k = 100;
  EXPECT_EQ(search(query).size(), std::size(odd));
  query.query = "quince -#y";
  EXPECT_EQ(search(query).size(), std::size(odd));
  // "quince" occurs only in notes tagged x, so both queries ask for words and tags that no note
  // combines.
  for (const char* none : {"quince #y", "quince -#x"}) {
    query.query = none;
    EXPECT_EQ(ids(search(query)), "") << none;
  }
  // The flag says whether the hits must be the "p" notes. None of the odd ids and none of the "m"
  // ids begins with p, so the first letter tells the two tags apart. More than 100 notes match
  // each query, so k fills up.
  for (const auto& [text, prefix] : {std::pair{"#x", false}, std::pair{"plum #x", false}, std::pair{"plum #y", true}}) {
    query.query = text;
    const auto hits = search(query);
    EXPECT_EQ(hits.size(), 100u) << text;
    for (const SearchHit& hit : hits) EXPECT_EQ(hit.note_id.starts_with('p'), prefix) << text << ": " << hit.note_id;
  }

  // 300 of 700 nodes match, fewer than the 400 others, so the matching ids are bound. The set is
  // large enough for the filter to switch from the IN lookup to a test of each row.
  std::vector<GraphNode> nodes(700);
  for (std::size_t i = 0; i < 300; ++i) nodes[i].tags = {"x"};
  EXPECT_EQ(index::structured_filter(*query::parse("#x"), nodes).condition, " AND note_in(?4, n.id)");
}

// ---- ops::search: the embedder never holds a search up. ----

class OpsSearchTest : public ::testing::Test {
 protected:
  // Moves the index out of `db_` into the Cortex, so notes and vectors have to be written before
  // this call. A null embedder is allowed.
  void open(std::shared_ptr<embed::Embedder> embedder) {
    CortexParts parts;
    parts.root = db_.dir().path();
    parts.index = own(db_.take());
    parts.embedder = std::move(embedder);
    cortex_ = Cortex::assemble(std::move(parts));
  }

  Result<ops::SearchOutcome> run(const SearchQuery& query, std::string* err) {
    ::testing::internal::CaptureStderr();
    // Only this call runs while stderr is captured. Reading the captured text also ends the
    // capture, so it has to happen on every run before the next one starts.
    auto out = ops::search(*cortex_, query);
    *err = ::testing::internal::GetCapturedStderr();
    return out;
  }

  SearchIndex db_;
  // Declared after `db_` and therefore destroyed before it, so the Cortex is gone before the
  // fixture that holds its root directory.
  std::shared_ptr<Cortex> cortex_;
};

TEST_F(OpsSearchTest, KeywordResultsAtOnceWithoutAnEmbedder) {
  db_.add({.id = "a", .path = "memory/a.md", .title = "A", .body = "papaya salad"});
  db_.embed_all();
  open(nullptr);
  std::string err;
  // `expand` also asks for related terms. Without an embedder that step must be skipped silently,
  // as the empty stderr shows.
  const auto out = run(SearchQuery{.query = "papaya", .expand = true}, &err);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(ids(out->hits), "a");
  EXPECT_EQ(err, "");
}

TEST_F(OpsSearchTest, KeywordResultsAtOnceWhileTheModelIsNotReady) {
  db_.add({.id = "a", .path = "memory/a.md", .title = "A", .body = "papaya salad"});
  db_.embed_all();
  auto embedder = std::make_shared<WordEmbedder>();
  embedder->ready = false;
  open(embedder);
  std::string err;
  const auto out = run(SearchQuery{.query = "papaya", .expand = true}, &err);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(ids(out->hits), "a");
  // A semantic part of 0 shows that the hit came from the keyword side alone.
  EXPECT_EQ(out->hits[0].breakdown.semantic, 0.0);
  EXPECT_EQ(err, "");
  // A model that is not ready is asked once and not again for the expansion. Nothing is reported,
  // since being not ready is no failure.
  EXPECT_EQ(embedder->query_calls, 1);
}

TEST_F(OpsSearchTest, AFailingModelIsReportedOnceAndTheSearchGoesOn) {
  db_.add({.id = "a", .path = "memory/a.md", .title = "A", .body = "papaya salad"});
  auto embedder = std::make_shared<WordEmbedder>();
  embedder->fail = true;
  open(embedder);
  std::string err;
  const auto out = run(SearchQuery{.query = "papaya", .expand = true}, &err);
  ASSERT_TRUE(out);
  EXPECT_EQ(ids(out->hits), "a");
  // One line for the query vector and one for the expansion terms: each step reports its own
  // failure once, and the keyword hit is still returned.
  EXPECT_EQ(err,
            "quillvane: query embedding failed: embedding failed: boom\n"
            "quillvane: query terms embedding failed: embedding failed: boom\n");
}

TEST_F(OpsSearchTest, HybridWithAReadyModel) {
  db_.add({.id = "fruit", .path = "memory/fruit.md", .title = "Fruit", .body = "papaya mango guava"});
  db_.add({.id = "car", .path = "memory/car.md", .title = "Car", .body = "engine wheel brake"});
  db_.embed_all();
  // The blob needs a named variable because sqlite::Blob gets only a pointer and a length, so the
  // bytes must outlive the statement.
  const std::string blob = index::vector_blob(testing::bag_of_words("mango"));
  ASSERT_TRUE(db_.index().db().execute("INSERT INTO terms (term, vector) VALUES ('mango', ?1)",
                                       sqlite::Blob{blob.data(), blob.size()}));
  open(std::make_shared<WordEmbedder>());
  std::string err;
  // "guava" also appears in the fruit note: the semantic side finds it, and so does the keyword side.
  const auto out = run(SearchQuery{.query = "fruit guava"}, &err);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_FALSE(out->hits.empty());
  EXPECT_EQ(out->hits[0].note_id, "fruit");
  // A keyword match alone would also put the fruit note first; a positive semantic part proves
  // that the query vector took part.
  EXPECT_GT(out->hits[0].breakdown.semantic, 0.0);
  EXPECT_EQ(err, "");
}

}  // namespace
}  // namespace qv
