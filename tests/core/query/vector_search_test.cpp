#include "core/query/vector_search.h"

#include <gtest/gtest.h>

#include "core/query/search_fixture.h"

namespace qv::index {
namespace {

using qv::testing::SearchIndex;

// A unit vector in the plane whose dot product with (1, 0) is exactly `c`.
std::vector<float> at(float c) { return {c, std::sqrt(1 - c * c)}; }

class VectorSearchTest : public ::testing::Test {
 protected:
  std::vector<SearchHit> hits(std::string condition = "(n.folder != 'assets') AND ?3 IS NULL AND ?4 IS NULL",
                              std::size_t limit = 50, std::vector<float> query = {1, 0}) {
    SearchFilter filter;
    filter.condition = std::move(condition);
    auto got = vector_hits(db_.index(), filter, query, limit);
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : std::vector<SearchHit>{};
  }

  SearchIndex db_;
};

TEST_F(VectorSearchTest, BlendsEachChunkWithItsNote) {
  const auto a = db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "# one\nfirst\n# two\nsecond"});
  const auto b = db_.add({.id = "B", .path = "memory/b.md", .title = "B", .body = "third"});
  db_.set_vector(a[0], at(0.9f));
  db_.set_vector(a[1], at(0.5f));
  db_.set_vector(b[0], at(0.6f));
  const auto got = hits();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].note_id, "A");
  EXPECT_EQ(got[0].heading_path, "A › one");
  EXPECT_EQ(got[0].snippet, "first");
  EXPECT_NEAR(got[0].score, 0.76, 1e-6);
  EXPECT_NEAR(got[0].relevance, 0.4, 1e-6);
  EXPECT_NEAR(got[0].breakdown.semantic, 0.76, 1e-6);
  EXPECT_EQ(got[0].breakdown.keyword, 0.0);
  EXPECT_EQ(got[1].note_id, "B");
  EXPECT_NEAR(got[1].score, 0.6, 1e-6);
  EXPECT_NEAR(got[1].relevance, 0.0, 1e-6);
}

TEST_F(VectorSearchTest, ASingleChunkIsFullyRelevant) {
  const auto a = db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "x"});
  db_.set_vector(a[0], at(0.3f));
  const auto got = hits();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].relevance, 1.0);
}

TEST_F(VectorSearchTest, ExcludedNotesDoNotMoveTheStatistics) {
  const auto a = db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "x"});
  const auto b = db_.add({.id = "B", .path = "memory/b.md", .title = "B", .body = "y"});
  const auto c = db_.add({.id = "C", .path = "notes/c.md", .title = "C", .body = "z", .folder = "user"});
  db_.set_vector(a[0], at(0.9f));
  db_.set_vector(b[0], at(0.5f));
  db_.set_vector(c[0], at(0.99f));
  const auto got = hits("n.folder = 'memory' AND ?3 IS NULL AND ?4 IS NULL");
  ASSERT_EQ(got.size(), 2u);
  // mean 0.7, spread 0.2: A sits at the top, B at the bottom.
  EXPECT_NEAR(got[0].relevance, 1.0, 1e-6);
  EXPECT_NEAR(got[1].relevance, 0.0, 1e-6);
}

TEST_F(VectorSearchTest, LimitSelectsTheBestChunks) {
  for (int i = 0; i < 10; ++i) {
    const auto ids = db_.add({.id = fmt::format("n{}", i), .path = fmt::format("memory/{}.md", i), .title = "N",
                              .body = "x"});
    db_.set_vector(ids[0], at(0.5f + 0.05f * static_cast<float>(i)));
  }
  const auto got = hits("(n.folder != 'assets') AND ?3 IS NULL AND ?4 IS NULL", 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].note_id, "n9");
  EXPECT_EQ(got[1].note_id, "n8");
  EXPECT_EQ(got[2].note_id, "n7");
}

TEST_F(VectorSearchTest, AnotherDimensionGivesNothingAndKeepsTheCache) {
  const auto a = db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "x"});
  db_.set_vector(a[0], {1, 0, 0});
  EXPECT_TRUE(hits().empty());
  EXPECT_TRUE(db_.index().vector_cache);
  EXPECT_EQ(hits("(n.folder != 'assets') AND ?3 IS NULL AND ?4 IS NULL", 50, {1, 0, 0}).size(), 1u);
}

TEST_F(VectorSearchTest, NoStoredVectorsGiveNothing) {
  db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "x"});
  EXPECT_TRUE(hits().empty());
}

}  // namespace
}  // namespace qv::index
