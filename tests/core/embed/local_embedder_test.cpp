/*
 * Checks how the embedder loads its model and what vectors come back. Some tests run a small model
 * written into a temporary folder and look at vector length, batching and truncation. Others swap
 * `options.load` for a function that stalls, fails or asks an unreachable host, and watch what
 * callers get meanwhile. Call order matters: document and term requests start a load, while a
 * query made before one finds nothing ready.
 */
#include "core/embed/local_embedder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <thread>

#include "core/embed/download.h"
#include "core/support/test_model.h"
#include "testing/temp_dir.h"

namespace qv::embed {
namespace {

float length(const Vector& v) {
  float s = 0;
  for (float x : v) s += x * x;
  return std::sqrt(s);
}

class LocalEmbedderTest : public ::testing::Test {
 protected:
  // Googletest builds a new fixture for each test, so each has a model folder of its own.
  void SetUp() override { testing::make_test_model(dir_.path()); }
  testing::TempDir dir_;
};

TEST_F(LocalEmbedderTest, LoadsOnDemandAndQueriesNeverLoad) {
  LocalEmbedder embedder(dir_.path());
  // Nothing is loaded yet, and both calls must say so instead of starting a load; the document
  // call below is what loads.
  EXPECT_EQ(embedder.embed_query("search words").error().kind(), CoreError::Kind::NotReady);
  EXPECT_EQ(embedder.embed_terms_if_loaded(std::vector<std::string>{"word"}).error().kind(), CoreError::Kind::NotReady);

  const std::vector<std::string> texts = {"Setup › Install\n\nrun the installer", "title and text"};
  auto docs = embedder.embed_documents(texts);
  ASSERT_TRUE(docs) << docs.error().message();
  ASSERT_EQ(docs->size(), 2u);
  for (const auto& v : *docs) {
    EXPECT_EQ(v.size(), 16u);
    EXPECT_NEAR(length(v), 1.0f, 1e-5);
  }
  EXPECT_NE((*docs)[0], (*docs)[1]);

  auto query = embedder.embed_query("search words");
  ASSERT_TRUE(query);
  EXPECT_NEAR(length(*query), 1.0f, 1e-5);
  // The three kinds of text have prompts of their own, so one text gives three vectors.
  const std::vector<std::string> same = {"search words"};
  auto as_doc = embedder.embed_documents(same);
  auto as_term = embedder.embed_terms(same);
  EXPECT_NE(as_doc->at(0), *query);
  EXPECT_NE(as_term->at(0), *query);
  EXPECT_EQ(*embedder.embed_terms_if_loaded(same), *as_term);
}

TEST_F(LocalEmbedderTest, BatchesAndPaddingDoNotChangeVectors) {
  LocalEmbedder embedder(dir_.path());
  std::vector<std::string> texts;
  // The run of letters is 0 to 60 long and the number keeps the texts distinct: i = 8 gives ten
  // letters and " text 8". Mixed lengths are what make padding necessary.
  for (int i = 0; i < 40; ++i) texts.push_back(std::string(static_cast<std::size_t>(i % 7) * 10, 'a') + " text " + std::to_string(i));
  auto together = embedder.embed_documents(texts);
  ASSERT_TRUE(together);
  ASSERT_EQ(together->size(), 40u);
  // Picks texts 0, 13, 26 and 39, with 0, 60, 50 and 40 leading letters. The tolerance allows for
  // float sums that round differently in another batch shape.
  for (std::size_t i = 0; i < texts.size(); i += 13) {
    auto alone = embedder.embed_documents(std::span(&texts[i], 1));
    for (std::size_t k = 0; k < 16; ++k) EXPECT_NEAR(alone->at(0)[k], (*together)[i][k], 1e-6);
  }
}

TEST_F(LocalEmbedderTest, LongTextsAreCutAt512Tokens) {
  LocalEmbedder embedder(dir_.path());
  // Each "the" is one token after the first: 600 of them exceed the limit on their own.
  std::string base;
  for (int i = 0; i < 600; ++i) base += " the";
  // The first two differ only beyond the cut, so their vectors must be equal. The third differs at
  // its very start, which shows that long texts do not simply all get one vector.
  auto cut = embedder.embed_documents(std::vector<std::string>{base + " and more", base + " text at the end", "the" + base});
  ASSERT_TRUE(cut);
  EXPECT_EQ((*cut)[0], (*cut)[1]);
  EXPECT_NE((*cut)[0], (*cut)[2]);
}

TEST(LocalEmbedderSlotTest, QueriesDoNotWaitForALoad) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> loading;
  testing::TempDir dir;
  auto snapshot_root = dir.path();
  testing::make_test_model(snapshot_root);
  LocalEmbedderOptions options;
  options.load = [&](const std::filesystem::path& folder) {
    // Tells the test that the load has begun. A second load would throw here, since a promise can
    // be set once.
    loading.set_value();
    // The limit keeps a failed assertion from hanging the test: the future from std::async waits
    // for its task when it is destroyed.
    released.wait_for(std::chrono::seconds(30));
    return load_model_files(folder);
  };
  LocalEmbedder embedder(snapshot_root, options);
  auto docs = std::async(std::launch::async, [&] { return embedder.embed_documents(std::vector<std::string>{"x"}); });
  ASSERT_EQ(loading.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // The load is still held at this point, so a query that waited for it would stall and then
  // succeed instead of giving NotReady.
  EXPECT_EQ(embedder.embed_query("x").error().kind(), CoreError::Kind::NotReady);
  release.set_value();
  ASSERT_EQ(docs.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(docs.get());
  EXPECT_TRUE(embedder.embed_query("x"));
}

TEST(LocalEmbedderSlotTest, FailedLoadsBackOff) {
  int calls = 0;
  LocalEmbedderOptions options;
  options.load = [&](const std::filesystem::path&) -> Result<LoadedModel> {
    ++calls;
    return fail(CoreError::io(IoKind::not_found, "no model here"));
  };
  LocalEmbedder embedder("/nonexistent", options);
  // The first call runs the loader; the next two fall within the pause and get the same error
  // without another attempt.
  for (int i = 0; i < 3; ++i) {
    auto r = embedder.embed_documents(std::vector<std::string>{"x"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "embedding failed: io error: no model here");
  }
  EXPECT_EQ(calls, 1);

  // With no pause each request tries again, so three calls make three loads. Both loaders count in
  // the same variable, hence the reset.
  options.retry_after = std::chrono::milliseconds(0);
  LocalEmbedder eager("/nonexistent", options);
  calls = 0;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(eager.embed_terms(std::vector<std::string>{"x"}));
  EXPECT_EQ(calls, 3);
}

// Loads through the production pins from a model host that does not answer.
LocalEmbedderOptions unreachable_host() {
  LocalEmbedderOptions options;
  options.load = [](const std::filesystem::path& folder) {
    DownloadOptions download;
    download.host = "http://127.0.0.1:1";
    return load_model_files(folder, pinned_manifest(), download);
  };
  return options;
}

TEST(LocalEmbedderSlotTest, MissingModelMessage) {
  testing::TempDir dir;
  LocalEmbedder embedder(dir.path(), unreachable_host());
  auto r = embedder.embed_documents(std::vector<std::string>{"x"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "embedding failed: model download: config.json from "
            "http://127.0.0.1:1/onnx-community/embeddinggemma-300m-ONNX/resolve/"
            "5090578d9565bb06545b4552f76e6bc2c93e4a66/config.json: Couldn't connect to server");
}

// A model put in place after a failed load (by `quillvane model download` in another process)
// is loaded at once, not after the pause; files that are there but do not load keep the pause.
TEST(LocalEmbedderSlotTest, AModelThatAppearsEndsThePause) {
  testing::TempDir dir, broken;
  LocalEmbedder embedder(dir.path(), unreachable_host());
  EXPECT_EQ(embedder.model_state(), Embedder::ModelState::due);
  ASSERT_FALSE(embedder.embed_documents(std::vector<std::string>{"x"}));
  EXPECT_EQ(embedder.model_state(), Embedder::ModelState::waiting);
  // No embed call comes between this and the next check, so the state must follow from the
  // folder's content.
  testing::make_test_model(dir.path());
  EXPECT_EQ(embedder.model_state(), Embedder::ModelState::due);
  ASSERT_TRUE(embedder.embed_documents(std::vector<std::string>{"x"}));
  EXPECT_EQ(embedder.model_state(), Embedder::ModelState::loaded);

  auto snapshot = testing::make_test_model(broken.path());
  // The replacement is written through a temporary stream that closes at the end of its statement,
  // so the bad content is complete before the embedder reads it.
  std::filesystem::remove(snapshot / "tokenizer.json");
  { std::ofstream(snapshot / "tokenizer.json") << "not json"; }
  LocalEmbedder damaged(broken.path(), unreachable_host());
  ASSERT_FALSE(damaged.embed_documents(std::vector<std::string>{"x"}));
  EXPECT_EQ(damaged.model_state(), Embedder::ModelState::waiting);
}

TEST(NormalizeTest, ZeroVectorStaysAsItIs) {
  Vector zero = {0.0f, 0.0f, 0.0f};
  // Dividing by a length of 0 would give NaN, which equals nothing and would fail the comparison.
  // The second vector has length 5, so 3 and 4 become 0.6 and 0.8.
  normalize(zero);
  EXPECT_EQ(zero, (Vector{0.0f, 0.0f, 0.0f}));
  Vector v = {3.0f, 4.0f};
  normalize(v);
  EXPECT_EQ(v, (Vector{0.6f, 0.8f}));
}

}  // namespace
}  // namespace qv::embed
