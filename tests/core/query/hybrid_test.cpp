#include "core/query/hybrid.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/query/search_fixture.h"

namespace qv::index {
namespace {

using qv::testing::NoteRow;
using qv::testing::SearchIndex;

TEST(HybridPlan, KeywordQueries) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Retry queue: max_backoff", R"("retry" OR "queue" OR "max" OR "backoff")",
       R"(NEAR("retry" "queue" "max" "backoff", 6))"},
      {"the cache", R"("cache")", ""},
      {"the and of", R"("the" OR "and" OR "of")", ""},
      {"a . x", "", ""},
      {"NOT \"quoted phrase\" -minus OR x|y", R"("not" OR "quoted" OR "phrase" OR "minus")",
       R"(NEAR("not" "quoted" "phrase" "minus", 6))"},
      {"one two three", R"("one" OR "two" OR "three")", ""},
  };
  for (const auto& [text, fts, near] : cases) {
    SCOPED_TRACE(text);
    const KeywordPlan plan = plan_keywords(text);
    EXPECT_EQ(plan.fts_query, fts);
    EXPECT_EQ(plan.near_query, near);
  }
}

TEST(HybridPlan, CodeLikeTextsWeighVectorsLess) {
  const std::pair<const char*, double> cases[] = {
      {"parse_config error", CODE_WEIGHT}, {"getUser fails", CODE_WEIGHT}, {"src/main", CODE_WEIGHT},
      {"key=value", CODE_WEIGHT},          {"config.toml", CODE_WEIGHT},   {"OAuth", CODE_WEIGHT},
      {"a`b", CODE_WEIGHT},                {"HTTP timeout", SEMANTIC_WEIGHT}, {"the end.", SEMANTIC_WEIGHT},
      {"e.g.", SEMANTIC_WEIGHT},           {"Hello", SEMANTIC_WEIGHT},     {"\xc3\xa9\xc3\x89t\xc3\xa9", CODE_WEIGHT},
  };
  for (const auto& [text, weight] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(plan_keywords(text).semantic_weight, weight);
  }
}

TEST(HybridPlan, CandidateLimit) {
  EXPECT_EQ(candidate_limit(0), 5u);
  EXPECT_EQ(candidate_limit(1), 5u);
  EXPECT_EQ(candidate_limit(10), 50u);
  EXPECT_EQ(candidate_limit(1000), 500u);
}

class HybridTest : public ::testing::Test {
 protected:
  SearchFilter filter(std::string text, double min_relevance = 0) {
    SearchFilter f;
    f.text = std::move(text);
    f.condition = "(n.folder != 'assets') AND ?3 IS NULL AND ?4 IS NULL";
    f.query.query = f.text;
    f.query.min_relevance = min_relevance;
    return f;
  }

  std::vector<SearchHit> run(const SearchFilter& f, std::optional<std::vector<float>> vector = std::nullopt,
                             std::vector<RelatedTerm> related = {}) {
    std::optional<std::span<const float>> view;
    if (vector) view = *vector;
    auto hits = hybrid_search(db_.index(), f, view, related);
    EXPECT_TRUE(hits) << hits.error().message();
    if (!hits) return {};
    // Quoted as a search quotes the hits it returns.
    EXPECT_TRUE(quote_hits(db_.index(), *hits));
    return *hits;
  }

  // A keyword search that keeps only its first k notes gives those of the search that keeps them
  // all, from the same chunks, with the same scores and snippets.
  void expect_settled_as_full_pass(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      for (const std::size_t k : {1, 2, 3, 4, 6, 10}) {
        SCOPED_TRACE(text + ", k " + std::to_string(k));
        SearchFilter full = filter(text);
        full.query.k = k;
        SearchFilter settled = full;
        settled.answer = k;
        auto want = run(full);
        auto got = run(settled);
        want.resize(std::min(want.size(), k));
        got.resize(std::min(got.size(), k));
        ASSERT_EQ(ids(got), ids(want));
        for (std::size_t i = 0; i < want.size(); ++i) {
          EXPECT_EQ(got[i].note_id, want[i].note_id) << i;
          EXPECT_EQ(got[i].heading_path, want[i].heading_path) << i;
          EXPECT_EQ(got[i].score, want[i].score) << i;
          EXPECT_EQ(got[i].relevance, want[i].relevance) << i;
          EXPECT_EQ(got[i].snippet, want[i].snippet) << i;
        }
      }
    }
  }

  static std::string ids(const std::vector<SearchHit>& hits) {
    std::string out;
    for (const auto& h : hits) out += (out.empty() ? "" : ",") + h.note_id;
    return out;
  }

  SearchIndex db_;
};

TEST_F(HybridTest, KeywordOnlyScoresAreBoostedBm25) {
  db_.add({.id = "fact", .path = "facts/a.md", .title = "A", .body = "retry budget", .folder = "facts",
           .status = "valid"});
  db_.add({.id = "plain", .path = "memory/b.md", .title = "B", .body = "retry budget"});
  db_.add({.id = "none", .path = "memory/c.md", .title = "C", .body = "unrelated"});
  const auto hits = run(filter("retry budget of the queue backoff"));
  ASSERT_EQ(ids(hits), "fact,plain");
  EXPECT_DOUBLE_EQ(hits[0].breakdown.boost, 1.15);
  EXPECT_DOUBLE_EQ(hits[0].score, hits[0].breakdown.keyword * 1.15);
  EXPECT_DOUBLE_EQ(hits[0].relevance, 1.0);
  EXPECT_NEAR(hits[1].relevance, hits[1].score / hits[0].score, 1e-12);
  EXPECT_EQ(hits[0].breakdown.semantic, 0.0);
  // The snippet marks matched tokens.
  EXPECT_NE(hits[0].snippet.find("\x02retry\x03"), std::string::npos);

  const auto strict = run(filter("retry budget", 1.0));
  EXPECT_EQ(ids(strict), "fact");
}

TEST_F(HybridTest, AKeywordAnswerSettledByAShortPassIsTheFullPassesFirstNotes) {
  // Scores falling a little from note to note, so that the status weight of a valid fact ranked
  // below the short pass's chunks could lift it among the first; two notes of the same text; a
  // note of many matching chunks; an asset the filter turns away.
  auto words = [](int n) {
    std::string text = "alpha";
    for (int i = 0; i < n; ++i) text += fmt::format(" w{}", i);
    return text;
  };
  for (int i = 0; i < 12; ++i)
    db_.add({.id = fmt::format("p{:02}", i), .path = fmt::format("memory/p{}.md", i), .title = "P",
             .body = words(30 + i)});
  db_.add({.id = "valid", .path = "facts/v.md", .title = "V", .body = words(40), .folder = "facts"});
  db_.add({.id = "twin1", .path = "memory/t1.md", .title = "T", .body = words(34)});
  db_.add({.id = "twin2", .path = "memory/t2.md", .title = "T", .body = words(34)});
  std::string many;
  for (int c = 0; c < 5; ++c) many += fmt::format("# h{}\n{}\n", c, words(30 + c));
  db_.add({.id = "many", .path = "memory/m.md", .title = "M", .body = many});
  db_.add({.id = "asset", .path = "assets/a.md", .title = "A", .body = "alpha", .folder = "assets"});

  const auto expect_first_notes_of_full_pass = [&] { expect_settled_as_full_pass({"alpha", "alpha w3", "w9 alpha"}); };
  expect_first_notes_of_full_pass();
  // The fact becomes valid, through this connection and then through another, each after a
  // search that found no valid note.
  auto& db = db_.index().db();
  ASSERT_TRUE(db.execute("UPDATE notes SET status = 'valid' WHERE id = 'valid'"));
  expect_first_notes_of_full_pass();
  ASSERT_TRUE(db.execute("UPDATE notes SET status = NULL WHERE id = 'valid'"));
  expect_first_notes_of_full_pass();
  auto other = open_writable(db_.dir() / "index.sqlite");
  ASSERT_TRUE(other) << other.error().message();
  ASSERT_TRUE(other->db().execute("UPDATE notes SET status = 'valid' WHERE id = 'valid'"));
  expect_first_notes_of_full_pass();
}

TEST_F(HybridTest, AKeywordAnswerSettledPastALongNotesChunksIsTheFullPassesFirstNotes) {
  // A long note whose every short section holds the word, so that the short pass's chunks are
  // nearly all its own; an asset like it, which the filter turns away; a valid fact and notes
  // that hold the word once among more words, falling a little from note to note.
  const auto sections = [](int n) {
    std::string text;
    for (int c = 0; c < n; ++c) text += fmt::format("# s{}\nalpha w{} alpha\n", c, c % 5);
    return text;
  };
  db_.add({.id = "long", .path = "memory/long.md", .title = "L", .body = sections(8)});
  db_.add({.id = "asset", .path = "assets/a.md", .title = "A", .body = sections(3), .folder = "assets"});
  std::string words = "alpha";
  for (int i = 0; i < 14; ++i) {
    words += fmt::format(" w{}", i);
    db_.add({.id = fmt::format("p{:02}", i), .path = fmt::format("memory/p{}.md", i), .title = "P", .body = words});
  }
  db_.add({.id = "valid", .path = "facts/v.md", .title = "V", .body = words + " more", .folder = "facts",
           .status = "valid"});
  expect_settled_as_full_pass({"alpha", "alpha w3", "w4 alpha w1"});
  // A longer note that ranks first: the full search keeps fewer notes than asked for when its
  // chunks fill all it keeps.
  std::string denser;
  for (int c = 0; c < 12; ++c) denser += fmt::format("# d{}\nalpha alpha w{}\n", c, c % 5);
  db_.add({.id = "longer", .path = "memory/longer.md", .title = "L", .body = denser});
  expect_settled_as_full_pass({"alpha", "alpha w3", "w4 alpha w1"});
}

TEST_F(HybridTest, AKeywordAnswerSettledPastALongNoteKeepsOnlyWhatTheFullSearchKeeps) {
  // Nine of a note's chunks rank first, then five of another's, then the first note's tenth, then
  // a third note's one: the full search of three notes keeps the notes of its first fifteen
  // chunks, the first two notes only.
  std::string first, second;
  for (int c = 0; c < 9; ++c) first += fmt::format("# h{}\nalpha alpha alpha\n", c);
  first += "# h9\nalpha alpha w1 w2\n";
  for (int c = 0; c < 5; ++c) second += fmt::format("# h{}\nalpha alpha w1\n", c);
  db_.add({.id = "first", .path = "memory/first.md", .title = "F", .body = first});
  db_.add({.id = "second", .path = "memory/second.md", .title = "S", .body = second});
  db_.add({.id = "third", .path = "memory/third.md", .title = "T", .body = "# h0\nalpha w1 w2 w3\n"});
  expect_settled_as_full_pass({"alpha"});
  SearchFilter three = filter("alpha");
  three.query.k = 3;
  EXPECT_EQ(ids(run(three)), "first,second");
}

TEST_F(HybridTest, OperatorsNeverReachFts) {
  db_.add({.id = "a", .path = "memory/a.md", .title = "A", .body = "near and not"});
  for (const char* text : {"NEAR(a b)", "\"unbalanced", "a* OR ^b", "col:umn - (", ")))", "*"}) {
    SCOPED_TRACE(text);
    auto hits = hybrid_search(db_.index(), filter(text), std::nullopt, {});
    EXPECT_TRUE(hits) << hits.error().message();
  }
}

TEST_F(HybridTest, FusionWeighsVectorsAndKeywords) {
  const auto a = db_.add({.id = "kw", .path = "memory/kw.md", .title = "K", .body = "alpha"});
  const auto b = db_.add({.id = "vec", .path = "memory/vec.md", .title = "V", .body = "beta"});
  db_.set_vector(a[0], {0, 1});
  db_.set_vector(b[0], {1, 0});
  const auto hits = run(filter("alpha"), std::vector<float>{1, 0});
  ASSERT_EQ(ids(hits), "vec,kw");
  // Only vectors: 0.85 × vector relevance (1, the best chunk); only keywords: 0.15 × 1.
  EXPECT_NEAR(hits[0].score, 0.85, 1e-9);
  EXPECT_NEAR(hits[1].score, 0.15, 1e-9);
  EXPECT_EQ(hits[0].breakdown.semantic, 1.0);
  // A code-like text weighs vectors at 0.3.
  const auto code = run(filter("alpha_x alpha"), std::vector<float>{1, 0});
  ASSERT_EQ(ids(code), "kw,vec");
  EXPECT_NEAR(code[0].score, 0.7, 1e-9);
  EXPECT_NEAR(code[1].score, 0.3, 1e-9);
}

TEST_F(HybridTest, ANoteFoundTwiceKeepsTheKeywordSnippetAndTheVectorSimilarity) {
  const auto a = db_.add({.id = "both", .path = "memory/a.md", .title = "A", .body = "gamma delta"});
  const auto b = db_.add({.id = "other", .path = "memory/b.md", .title = "B", .body = "epsilon"});
  db_.set_vector(a[0], {0.6f, 0.8f});
  db_.set_vector(b[0], {1, 0});
  const auto hits = run(filter("gamma"), std::vector<float>{1, 0});
  ASSERT_EQ(hits.size(), 2u);
  const SearchHit& both = hits[0].note_id == "both" ? hits[0] : hits[1];
  EXPECT_NE(both.snippet.find("\x02gamma\x03"), std::string::npos);
  EXPECT_FLOAT_EQ(static_cast<float>(both.breakdown.semantic), 0.6f);
  EXPECT_GT(both.breakdown.keyword, 0.0);
}

TEST_F(HybridTest, NearBonusNeedsFourWords) {
  const auto a = db_.add({.id = "close", .path = "memory/a.md", .title = "A",
                          .body = "cache eviction policy tuning notes"});
  const auto b = db_.add({.id = "apart", .path = "memory/b.md", .title = "B",
                          .body = "cache one two three four five six seven eight nine ten eviction policy tuning"});
  const auto c = db_.add({.id = "far", .path = "memory/c.md", .title = "C", .body = "unrelated"});
  db_.set_vector(a[0], {0, 1});
  db_.set_vector(b[0], {0, 1});
  db_.set_vector(c[0], {1, 0});
  for (const char* text : {"cache eviction policy tuning", "cache eviction policy"}) {
    SCOPED_TRACE(text);
    const bool four = std::string_view(text).ends_with("tuning");
    const auto keyword = run(filter(text));
    const auto fused = run(filter(text), std::vector<float>{1, 0});
    for (const SearchHit& k : keyword) {
      const auto it = std::find_if(fused.begin(), fused.end(), [&](const SearchHit& h) { return h.note_id == k.note_id; });
      ASSERT_NE(it, fused.end());
      const double bonus = four && k.note_id == "close" ? 0.3 : 0.0;
      EXPECT_NEAR(it->score, 0.15 * k.relevance + bonus, 1e-9) << k.note_id;
    }
  }
}

TEST_F(HybridTest, RelatedTermsAccumulatePerNote) {
  db_.add({.id = "n", .path = "memory/n.md", .title = "N", .body = "latency throughput"});
  db_.add({.id = "m", .path = "memory/m.md", .title = "M", .body = "throughput"});
  const auto hits = run(filter("speed"), std::nullopt, {{"latency", 0.9}, {"throughput", 0.8}});
  ASSERT_EQ(hits.size(), 2u);
  const SearchHit& n = hits[0].note_id == "n" ? hits[0] : hits[1];
  EXPECT_EQ(n.related_terms, (std::vector<std::string>{"latency", "throughput"}));
  EXPECT_NEAR(n.relevance, 0.9, 1e-9);
}

TEST_F(HybridTest, RareSharedTagsEarnABonus) {
  // "rare" sits on 12 notes, "common" on 13; two of them hold the searched word.
  const auto far = db_.add({.id = "far", .path = "memory/far.md", .title = "F", .body = "hay"});
  db_.set_vector(far[0], {1, 0});
  for (int i = 0; i < 13; ++i) {
    std::vector<std::string> tags = {"Common"};
    if (i < 12) tags.push_back("rare");
    const auto ids = db_.add({.id = fmt::format("t{:02}", i), .path = fmt::format("memory/t{:02}.md", i),
                              .title = "T", .body = i < 2 ? "needle" : "hay", .tags = tags});
    db_.set_vector(ids[0], {0, 1});
  }
  const auto hits = run(filter("needle"), std::vector<float>{1, 0});
  ASSERT_EQ(hits.size(), 14u);
  EXPECT_EQ(hits[0].note_id, "far");
  EXPECT_NEAR(hits[0].score, 0.85, 1e-9);
  EXPECT_NEAR(hits[1].score, 0.25, 1e-9);  // 0.15 from keywords + 0.1
  EXPECT_NEAR(hits[3].score, 0.1, 1e-9);   // vector relevance 0 + 0.1
  EXPECT_EQ(hits.back().note_id, "t12");   // carries only the common tag
  EXPECT_NEAR(hits.back().score, 0.0, 1e-9);
  // A tag filter turns the bonus off.
  auto tagged = filter("needle");
  tagged.has_tag_filter = true;
  const auto plain = run(tagged, std::vector<float>{1, 0});
  EXPECT_NEAR(plain[1].score, 0.15, 1e-9);
}

TEST_F(HybridTest, AFilterThatTurnsAwayTheBestChunksStillFindsTheRest) {
  // Every strong match lies outside the folder searched; its three weak ones rank below them all.
  for (int i = 0; i < 120; ++i) {
    db_.add({.id = fmt::format("m{}", i), .path = fmt::format("memory/m{}.md", i), .title = "M",
             .body = "alpha alpha alpha"});
  }
  for (int i = 0; i < 3; ++i) {
    db_.add({.id = fmt::format("f{}", i), .path = fmt::format("facts/f{}.md", i), .title = "F",
             .body = "alpha among a great many other words of a long sentence " + std::string(i, 'x'),
             .folder = "facts"});
  }
  SearchFilter in_facts = filter("alpha");
  in_facts.condition = "(n.folder != 'assets') AND (n.path LIKE ?3 ESCAPE '\\') AND ?4 IS NULL";
  in_facts.folder_pattern = "facts/%";
  const auto hits = run(in_facts);
  EXPECT_EQ(ids(hits), "f0,f1,f2");
}

TEST_F(HybridTest, TheDefaultFiltersShortPassGivesTheHitsOfTheWideOne) {
  // Assets own the best chunks, so the short pass under the default filter keeps too few for the
  // smallest limits and the search makes the wide one; for larger limits every match is ranked.
  for (int i = 0; i < 4; ++i) {
    db_.add({.id = fmt::format("a{}", i), .path = fmt::format("assets/a{}.md", i), .title = "A",
             .body = "alpha alpha alpha", .folder = "assets"});
  }
  std::string words = "alpha";
  for (int i = 0; i < 14; ++i) {
    words += fmt::format(" w{}", i);
    db_.add({.id = fmt::format("p{:02}", i), .path = fmt::format("memory/p{}.md", i), .title = "P", .body = words});
  }
  for (const std::size_t k : {1, 2, 3, 10}) {
    SCOPED_TRACE(k);
    SearchFilter short_first = filter("alpha");
    short_first.query.k = k;
    SearchFilter wide = short_first;
    wide.narrowed = true;
    const auto want = run(wide);
    ASSERT_EQ(want.size(), std::min<std::size_t>(candidate_limit(k), 14));
    const auto got = run(short_first);
    ASSERT_EQ(ids(got), ids(want));
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i].score, want[i].score) << i;
  }
}

TEST_F(HybridTest, OtherDimensionsGiveKeywordResults) {
  const auto a = db_.add({.id = "a", .path = "memory/a.md", .title = "A", .body = "omega"});
  db_.set_vector(a[0], {1, 0, 0});
  const auto hits = run(filter("omega"), std::vector<float>{1, 0});
  ASSERT_EQ(ids(hits), "a");
  EXPECT_DOUBLE_EQ(hits[0].relevance, 1.0);
  EXPECT_EQ(hits[0].score, hits[0].breakdown.keyword);  // the plain bm25, no fusion
}

}  // namespace
}  // namespace qv::index
