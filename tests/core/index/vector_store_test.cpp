/*
 * Runs the vector store against a real SQLite file holding two notes, three chunks and two terms.
 * A chunk reaches its vector through a key made from the model, heading path and text, so equal
 * chunks share one stored row. The tests follow vectors from the pending list into the tables and
 * check that the in-memory cache stays in step with them.
 */
#include "core/index/vector_store.h"

#include <gtest/gtest.h>

#include "core/index/schema.h"
#include "core/index/vector_keys.h"
#include "testing/temp_dir.h"

namespace qv::index {
namespace {

using Vectors = std::vector<std::pair<std::int64_t, std::vector<float>>>;

class VectorStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    index_.emplace(std::move(*open_writable(dir_ / "index.sqlite")));
    // Two notes; chunks 1 and 2 share heading path and text, chunk 3 differs.
    ASSERT_TRUE(db().execute_script(R"(
      INSERT INTO notes (id, path, folder, title, stem_key, title_key, content_hash) VALUES
        ('a', 'memory/a.md', 'memory', 'A', 'a', 'a', 'h'),
        ('b', 'memory/b.md', 'memory', 'B', 'b', 'b', 'h');
      INSERT INTO chunks (chunk_id, note_id, heading_path, text, position) VALUES
        (1, 'a', 'Intro', 'same', 0), (2, 'b', 'Intro', 'same', 0), (3, 'b', 'Other', 'text', 1);
      INSERT INTO terms (term, vector) VALUES ('alpha', x'0000803f'), ('beta', NULL);
    )"));
    // Keys can only be assigned once the rows exist. Chunks 1 and 2 get the same key here, which
    // the sharing tests depend on.
    ASSERT_TRUE(assign_vector_keys(db(), "", false));
  }

  sqlite::Connection& db() { return index_->db(); }
  // Fits only queries that yield a row with an integer in the first column, such as count(*).
  std::int64_t count(std::string_view sql) {
    auto st = *db().prepare(sql);
    EXPECT_TRUE(*st.step());
    return *st.get<std::int64_t>(0);
  }

  qv::testing::TempDir dir_;
  // Declared after dir_ so that it is destroyed first, closing the index before its directory
  // goes. It is optional because SetUp opens it.
  std::optional<Index> index_;
};

TEST_F(VectorStoreTest, EqualChunksAreEmbeddedOnceAndShareTheStoredVector) {
  ASSERT_TRUE(current_vector_cache(*index_));  // a loaded, empty cache that the store patches
  auto pending = chunks_without_vectors(*index_, std::nullopt, 10);
  ASSERT_TRUE(pending);
  // Three chunks lack a vector but only two are listed: chunk 1 stands for chunk 2 as well, since
  // they share a key.
  ASSERT_EQ(pending->size(), 2u);
  EXPECT_EQ((*pending)[0], (std::pair<std::int64_t, std::string>{1, "Intro\n\nsame"}));
  EXPECT_EQ((*pending)[1].first, 3);

  const Vectors vectors = {{1, {1.0f, 0.0f}}, {99, {0.0f, 1.0f}}};  // chunk 99 does not exist
  // The result counts the vectors stored, not the chunks served: one vector gives chunks 1 and 2 a
  // row each in chunk_vectors. The unknown chunk 99 is passed over without failing the call.
  EXPECT_EQ(*store_chunk_vectors(*index_, vectors), 1u);
  EXPECT_EQ(count("SELECT count(*) FROM chunk_vectors"), 2);

  // Taken as a copy, so it outlives the reset below and can be compared with what is loaded from
  // the database.
  const VectorCache cache = *index_->vector_cache;
  EXPECT_EQ(cache.chunk_ids, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(cache.dimension, 2u);
  // The patched cache equals a fresh load.
  index_->vector_cache.reset();
  auto fresh = current_vector_cache(*index_);
  ASSERT_TRUE(fresh);
  EXPECT_EQ((*fresh)->chunk_ids, cache.chunk_ids);
  EXPECT_EQ((*fresh)->values, cache.values);
  EXPECT_EQ(chunks_without_vectors(*index_, std::nullopt, 10)->size(), 1u);
  // Chunk 3 is the only one still pending, and passing 3 leaves it out: the listing resumes after
  // the given id.
  EXPECT_TRUE(chunks_without_vectors(*index_, 3, 10)->empty());
}

TEST_F(VectorStoreTest, ASearchKeepsTheCacheItStartedWith) {
  const Vectors first = {{1, {1.0f, 0.0f}}};
  ASSERT_TRUE(store_chunk_vectors(*index_, first));
  // A search holds the cache like this while it runs. Later stores and removals must put a new
  // cache in the index rather than change this one, or the search would see its rows shift.
  auto held = *current_vector_cache(*index_);
  const Vectors second = {{3, {0.0f, 1.0f}}};
  ASSERT_TRUE(store_chunk_vectors(*index_, second));
  EXPECT_EQ(held->rows(), 2u);
  EXPECT_EQ(index_->vector_cache->rows(), 3u);
  forget_note_vectors(*index_, 2);  // note b's rowid
  // Note b owns chunks 2 and 3. Chunk 1 stays although it shares its vector with chunk 2.
  EXPECT_EQ(index_->vector_cache->chunk_ids, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(held->rows(), 2u);
}

TEST_F(VectorStoreTest, AModelChangeThrowsEveryVectorAway) {
  const Vectors vectors = {{1, {1.0f}}, {3, {2.0f}}};
  ASSERT_TRUE(store_chunk_vectors(*index_, vectors));
  EXPECT_TRUE(*reset_embeddings_for_model(*index_, "model-b"));
  EXPECT_EQ(count("SELECT count(*) FROM embeddings"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM terms WHERE vector IS NOT NULL"), 0);
  EXPECT_EQ(**stored_model_id(db()), "model-b");
  auto st = *db().prepare("SELECT vector_key FROM chunks WHERE chunk_id = 1");
  ASSERT_TRUE(*st.step());
  // The model id is part of the key, so a model change has to give the chunks new keys as well as
  // empty the stored vectors.
  EXPECT_EQ(*st.get<std::string>(0), vector_key("model-b", "Intro", "same"));
  // Naming the same model again reports false, meaning nothing was reset.
  EXPECT_FALSE(*reset_embeddings_for_model(*index_, "model-b"));
}

TEST_F(VectorStoreTest, PruneCarriesPerChunkKeysOverAndDropsOrphans) {
  // Puts chunk 3 on a key of the per-chunk form, with a vector stored under it, and adds a row
  // that no chunk refers to.
  ASSERT_TRUE(db().execute_script(R"(
    UPDATE chunks SET vector_key = 'chunk:3' WHERE chunk_id = 3;
    INSERT INTO embeddings (key, vector) VALUES ('chunk:3', x'00000040'), ('orphan', x'00000000');
  )"));
  EXPECT_EQ(*prune_embeddings(*index_), 2);  // the old per-chunk row and the orphan
  EXPECT_EQ(count("SELECT count(*) FROM chunk_vectors WHERE chunk_id = 3 AND vector = x'00000040'"), 1);
  // The row left is chunk 3's vector, now stored under another key, so it need not be embedded
  // again.
  EXPECT_EQ(count("SELECT count(*) FROM embeddings"), 1);
}

TEST_F(VectorStoreTest, StoringTermVectors) {
  EXPECT_EQ(*terms_without_vectors(*index_), (std::vector<std::string>{"beta"}));
  const std::vector<std::pair<std::string, std::vector<float>>> vectors = {{"beta", {0.5f}}};
  ASSERT_TRUE(store_term_vectors(*index_, vectors));
  EXPECT_TRUE(terms_without_vectors(*index_)->empty());
}

TEST(VectorKeyTest, KeysAndBlobs) {
  // SHA-256 of the three bytes 00 0a 0a, first 16 bytes.
  EXPECT_EQ(vector_key("", "", ""), "27a40c15c532aa0106413c5d393365cd");
  EXPECT_EQ(vector_key("m", "Intro", "same"), vector_key("m", "Intro", "same"));
  EXPECT_NE(vector_key("m", "Intro", "same"), vector_key("n", "Intro", "same"));
  const float v[] = {1.0f, -2.0f};
  // Each float takes four bytes, low byte first, so two floats give 8 bytes. The length is
  // explicit because the literal contains zero bytes.
  EXPECT_EQ(vector_blob(v), std::string("\x00\x00\x80\x3f\x00\x00\x00\xc0", 8));
  EXPECT_EQ(blob_floats(vector_blob(v)), (std::vector<float>{1.0f, -2.0f}));
}

}  // namespace
}  // namespace qv::index
