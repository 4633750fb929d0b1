/*
 * Fills the terms table of a temporary index with chosen vectors and checks which terms
 * related_terms returns, in what order and with what weight. Most vectors lie in the plane and the
 * usual query vector is (1, 0), so a stored vector's first component is its score. The last test
 * calls term_candidates directly on a flat array.
 */
#include "core/query/related_terms.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/embed/embedder.h"
#include "core/index/vector_keys.h"
#include "testing/temp_dir.h"

namespace qv::index {
namespace {

// Unit vectors in the plane at a given cosine to (1, 0).
std::vector<float> at_cosine(float c) { return {c, std::sqrt(1.0f - c * c)}; }

class RelatedTermsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_writable(dir_ / "index.sqlite");
    // A fatal failure in SetUp keeps the test body from running, so no test uses an empty index_.
    ASSERT_TRUE(opened) << opened.error().message();
    index_.emplace(std::move(*opened));
  }

  void store(const std::string& term, const std::vector<float>& vector) {
    const std::string blob = vector_blob(vector);
    // The blob is handed over as pointer and size, so the string must live until execute returns.
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(index_->db().execute("INSERT OR REPLACE INTO terms (term, vector) VALUES (?1, ?2)", term,
                                     sqlite::Blob{blob.data(), blob.size()}));
  }

  std::vector<RelatedTerm> related(const std::vector<QueryTerm>& terms) {
    auto got = related_terms(*index_, terms);
    // ASSERT cannot be used in a function that returns a value. An error is recorded here and an
    // empty list returned, so the caller can go on comparing.
    EXPECT_TRUE(got) << got.error().message();
    return got ? *got : std::vector<RelatedTerm>{};
  }

  static std::string texts(const std::vector<RelatedTerm>& terms) {
    std::string out;
    for (const auto& t : terms) out += (out.empty() ? "" : ",") + t.term;
    return out;
  }

  qv::testing::TempDir dir_;
  // Declared after dir_ and therefore destroyed before it, so the index goes while its directory
  // object still exists.
  std::optional<Index> index_;
};

TEST_F(RelatedTermsTest, NoQueryTermsReadsNothing) {
  EXPECT_TRUE(related({}).empty());
  // An empty cache shows that the call returned before loading any terms.
  EXPECT_FALSE(index_->term_cache);
}

TEST_F(RelatedTermsTest, WordFamiliesAreSkipped) {
  store("embeddings", at_cosine(0.99f));
  store("embedded", at_cosine(0.98f));
  store("vector", at_cosine(0.9f));
  store("unrelated", at_cosine(0.1f));
  const auto got = related({{"embedding", {1, 0}}});
  // The two terms of the query word's own family score higher, 0.99 and 0.98, yet are left out;
  // "unrelated" fails on its score of 0.1.
  ASSERT_EQ(texts(got), "vector");
  EXPECT_DOUBLE_EQ(got[0].weight, static_cast<double>(dot(std::vector<float>{1, 0}, at_cosine(0.9f))));
}

TEST_F(RelatedTermsTest, FloorIsInclusive) {
  // The second component is multiplied by 0, so the scores are exactly 0.78 and 0.7799, with no
  // rounding from a square root at the edge.
  store("exact", {0.78f, 0.5f});
  store("below", {0.7799f, 0.5f});
  EXPECT_EQ(texts(related({{"query", {1, 0}}})), "exact");
}

TEST_F(RelatedTermsTest, LimitsPerQueryTermAndOverall) {
  const char* names[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india", "juliet"};
  float c = 0.99f;
  // The step is taken before the value is used, so scores run from 0.98 for alpha down to about
  // 0.89 for juliet. All are above the floor, which leaves the limits alone to cut the list.
  for (const char* n : names) store(n, at_cosine(c -= 0.01f));
  // One single-word query term: up to 6.
  EXPECT_EQ(texts(related({{"zulu", {1, 0}}})), "alpha,bravo,charlie,delta,echo,foxtrot");
  // Two single words and their phrase: 3 per query term; accepted once, listed once.
  const auto got = related({{"zulu", {1, 0}}, {"yankee", {1, 0}}, {"zulu yankee", {1, 0}}});
  EXPECT_EQ(texts(got), "alpha,bravo,charlie");
}

TEST_F(RelatedTermsTest, NeverMoreThanEight) {
  // Three orthogonal query words accept three terms each; the weakest of the nine goes.
  const char* names[3][3] = {{"apple", "berry", "cherry"}, {"delta", "eagle", "fable"}, {"grape", "hotel", "igloo"}};
  const float cosines[3] = {0.99f, 0.98f, 0.97f};
  for (int axis = 0; axis < 3; ++axis) {
    for (int i = 0; i < 3; ++i) {
      std::vector<float> v(3, 0.0f);
      v[axis] = cosines[i];
      // The rest of the length goes to the next axis. It is at most about 0.24, for 0.97, and so
      // below the floor: each term counts for one query word only.
      v[(axis + 1) % 3] = std::sqrt(1 - cosines[i] * cosines[i]);
      store(names[axis][i], v);
    }
  }
  // Equal scores are ordered by text, so the list goes apple, delta, grape at 0.99, then the three
  // at 0.98, then cherry and fable; igloo would be ninth.
  EXPECT_EQ(texts(related({{"one", {1, 0, 0}}, {"two", {0, 1, 0}}, {"three", {0, 0, 1}}})),
            "apple,delta,grape,berry,eagle,hotel,cherry,fable");
}

TEST_F(RelatedTermsTest, TiesAreOrderedByTextAndTheBestScoreIsKept) {
  store("beta", at_cosine(0.9f));
  store("alpha", at_cosine(0.9f));
  store("gamma", {0.0f, 1.0f});
  const auto got = related({{"one", {1, 0}}, {"two", at_cosine(0.95f)}});
  EXPECT_EQ(texts(got), "alpha,beta");
  // About 0.855 + 0.136 = 0.991, more than the 0.9 from the first query term, so this is the
  // weight to keep. gamma scores 0 and about 0.31 and stays out.
  const float second = dot(at_cosine(0.95f), at_cosine(0.9f));
  EXPECT_DOUBLE_EQ(got[0].weight, static_cast<double>(std::max(0.9f, second)));
}

TEST_F(RelatedTermsTest, OtherDimensionsAndNonBlobsAreLeftOut) {
  store("first", at_cosine(0.9f));
  store("longer", {1, 0, 0});
  ASSERT_TRUE(index_->db().execute("INSERT INTO terms (term, vector) VALUES ('text', 'not a blob')"));
  // "longer" would score 1 against q3 and is still not listed, so one vector length holds for the
  // whole call.
  EXPECT_EQ(texts(related({{"q", {1, 0}}, {"q3", {1, 0, 0}}})), "first");
}

TEST_F(RelatedTermsTest, AnotherConnectionsCommitIsNoticed) {
  store("first", at_cosine(0.9f));
  // This call loads the terms, so the one after the insert would miss "second" if it trusted what
  // was loaded.
  EXPECT_EQ(texts(related({{"q", {1, 0}}})), "first");
  auto other = sqlite::Connection::open(dir_ / "index.sqlite", sqlite::OpenMode::read_write);
  ASSERT_TRUE(other);
  const std::string blob = vector_blob(at_cosine(0.95f));
  ASSERT_TRUE(other->execute("INSERT INTO terms (term, vector) VALUES ('second', ?1)",
                             sqlite::Blob{blob.data(), blob.size()}));
  EXPECT_EQ(texts(related({{"q", {1, 0}}})), "second,first");
}

TEST(TermCandidates, KeepsStoredOrderAndIgnoresAPartialTail) {
  // At width 2 these are three vectors scoring 0.5, 0.9 and 0.8, and a lone 1.0 that forms no
  // vector. The first is under the floor, which leaves positions 1 and 2.
  const std::vector<float> flat = {0.5f, 0.0f, 0.9f, 0.0f, 0.8f, 0.0f, 1.0f};
  const std::vector<float> q = {1, 0};
  const auto got = term_candidates(flat, 2, q);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].second, 1u);
  EXPECT_EQ(got[1].second, 2u);
  // Comparisons with NaN are false, so a candidate has to be accepted on reaching the floor;
  // skipping those below it would let NaN in.
  const std::vector<float> nan = {std::nanf(""), 0};
  EXPECT_TRUE(term_candidates(nan, 2, q).empty());
}

}  // namespace
}  // namespace qv::index
