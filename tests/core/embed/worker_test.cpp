/*
 * Tests the background work that turns stored chunks and terms into vectors, and the lease that
 * lets one engine at a time do it. A fake embedder records the texts it gets and can run a hook or
 * drop vectors, so a test can step in while a pass is under way. Several cortexes opened on one
 * folder share a database file and compete for the lease as separate engines would. Tests with
 * threads wait on signals or poll up to a deadline, so a failure ends the test instead of hanging
 * it.
 */
#include "core/embed/worker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <future>
#include <thread>

#include "core/cortex.h"
#include "core/embed/local_embedder.h"
#include "core/index/index.h"
#include "core/index/lease.h"
#include "core/index/vector_keys.h"
#include "core/index/vector_store.h"
#include "testing/temp_dir.h"

namespace qv::embed {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Vectors that tell their text: {length of the text, 1}.
class FakeEmbedder : public Embedder {
 public:
  // This id goes into the vector keys, so it must match the "fake" that the tests pass when they
  // assign or compute keys.
  std::string model_id() const override { return "fake"; }
  Result<std::vector<Vector>> embed_documents(std::span<const std::string> texts) override {
    return run(texts, documents);
  }
  Result<Vector> embed_query(std::string_view) override { return fail(CoreError::not_ready()); }
  Result<std::vector<Vector>> embed_terms(std::span<const std::string> words) override { return run(words, terms); }
  Result<std::vector<Vector>> embed_terms_if_loaded(std::span<const std::string>) override {
    return fail(CoreError::not_ready());
  }

  // For use while a worker thread is running; tests that run a pass on their own thread read the
  // lists directly.
  std::vector<std::string> seen_documents() {
    std::lock_guard lock(mutex);
    return documents;
  }

  // Guards the two lists and the hook. `drop` is read without it and so has to be set before a
  // worker starts.
  std::mutex mutex;
  std::vector<std::string> documents, terms;
  std::function<void()> during;  // runs inside the first call, as if while the model ran
  std::size_t drop = 0;          // vectors left out of each answer

 private:
  Result<std::vector<Vector>> run(std::span<const std::string> texts, std::vector<std::string>& seen) {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex);
      for (const auto& t : texts) {
        // This one text gets its vector like any other but is not recorded, so the lists hold just
        // what came from chunks and terms.
        if (t != "load the model") seen.push_back(t);
      }
      // Taking the hook out under the lock makes it run once. It is called after the lock is gone,
      // so it may block while another thread reads the lists.
      hook = std::exchange(during, nullptr);
    }
    if (hook) hook();
    std::vector<Vector> out;
    // Adding `drop` to i avoids an unsigned subtraction that would wrap when fewer texts than
    // `drop` come in. Two texts with drop = 1 give one vector.
    for (std::size_t i = 0; i + drop < texts.size(); ++i) out.push_back({static_cast<float>(texts[i].size()), 1.0f});
    return out;
  }
};

// Opens the index under `root` and hands it to a new cortex; a null embedder stands for semantic
// search being off. It uses EXPECT because ASSERT needs a function returning void.
std::shared_ptr<Cortex> open_cortex(const std::filesystem::path& root, std::shared_ptr<Embedder> embedder) {
  auto index = index::open_writable(root / "index.sqlite");
  EXPECT_TRUE(index) << index.error().message();
  auto owned = own(std::make_unique<index::Index>(std::move(*index)));
  if (embedder) {
    // Has to come before the assembly below, which moves both the index and the embedder away.
    EXPECT_TRUE(index::reset_embeddings_for_model(*owned, embedder->model_id()));
  }
  return Cortex::assemble(CortexParts{root, std::move(owned), std::move(embedder), {}});
}

// Returns the first column of the first row. The statement is declared after the index lock, so it
// is destroyed while the lock is still held.
std::int64_t count(Cortex& cortex, std::string_view sql) {
  auto index = cortex.lock_index();
  auto st = *index->db().prepare(sql);
  EXPECT_TRUE(*st.step());
  return *st.get<std::int64_t>(0);
}

void add_chunks(Cortex& cortex) {
  auto index = cortex.lock_index();
  // Chunks 1 and 2 hold the same text; chunk 3 differs.
  ASSERT_TRUE(index->db().execute_script(R"(
    INSERT INTO notes (id, path, folder, title, stem_key, title_key, content_hash) VALUES
      ('a', 'memory/a.md', 'memory', 'A', 'a', 'a', 'h'), ('b', 'memory/b.md', 'memory', 'B', 'b', 'b', 'h');
    INSERT INTO chunks (chunk_id, note_id, heading_path, text, position) VALUES
      (1, 'a', 'Intro', 'same', 0), (2, 'b', 'Intro', 'same', 0), (3, 'b', 'Other', 'text', 1);
    INSERT INTO terms (term, vector) VALUES ('alpha', NULL), ('beta', NULL), ('gamma', x'0000803f');
  )"));
  // The rows above were inserted without keys. Chunks 1 and 2 have equal heading and text and so
  // share a key, which leaves two distinct texts to embed.
  ASSERT_TRUE(index::assign_vector_keys(index->db(), "fake", false));
}

TEST(EmbedPendingTest, IdenticalChunksAreEmbeddedOnce) {
  testing::TempDir dir;
  auto fake = std::make_shared<FakeEmbedder>();
  auto cortex = open_cortex(dir.path(), fake);
  add_chunks(*cortex);
  auto stored = embed_pending(*cortex);
  ASSERT_TRUE(stored) << stored.error().message();
  // Three chunks share two keys, so two vectors are stored. The two terms embedded in the same
  // pass are not added to this number.
  EXPECT_EQ(*stored, 2u);
  EXPECT_THAT(fake->documents, ElementsAre("Intro\n\nsame", "Other\n\ntext"));
  // "gamma" already has a vector and is not sent again.
  EXPECT_THAT(fake->terms, ElementsAre("alpha", "beta"));
  // Counted by chunk this time: chunks 1 and 2 both find the one vector they share.
  EXPECT_EQ(count(*cortex, "SELECT count(*) FROM chunk_vectors"), 3);
  EXPECT_EQ(count(*cortex, "SELECT count(*) FROM terms WHERE vector IS NULL"), 0);
  // Nothing is left to embed.
  EXPECT_EQ(*embed_pending(*cortex), 0u);
  EXPECT_EQ(fake->documents.size(), 2u);
}

TEST(EmbedPendingTest, CountMismatchStoresNothing) {
  testing::TempDir dir;
  auto fake = std::make_shared<FakeEmbedder>();
  // Two texts then bring one vector back. Nothing tells which text it belongs to, so the whole
  // batch must be refused.
  fake->drop = 1;
  auto cortex = open_cortex(dir.path(), fake);
  add_chunks(*cortex);
  auto r = embed_pending(*cortex);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "embedding failed: expected 2 vectors, got 1");
  EXPECT_EQ(count(*cortex, "SELECT count(*) FROM embeddings"), 0);
}

TEST(EmbedPendingTest, AChunkChangedWhileTheModelRanGetsTheVectorOfItsNewText) {
  testing::TempDir dir;
  auto fake = std::make_shared<FakeEmbedder>();
  auto cortex = open_cortex(dir.path(), fake);
  add_chunks(*cortex);
  // Chunk 3 is re-indexed with other text (same chunk id) while its old text is being embedded.
  fake->during = [&] {
    // Runs inside the embedder call, after the old text was handed over. The new key has no vector
    // yet, so the same pass must pick chunk 3 up again, and the old text's vector must not be
    // taken for the new one.
    auto index = cortex->lock_index();
    ASSERT_TRUE(index->db().execute("UPDATE chunks SET text = 'changed!', vector_key = ?1 WHERE chunk_id = 3",
                                    index::vector_key("fake", "Other", "changed!")));
  };
  ASSERT_TRUE(embed_pending(*cortex));
  EXPECT_THAT(fake->documents, ElementsAre("Intro\n\nsame", "Other\n\ntext", "Other\n\nchanged!"));
  auto index = cortex->lock_index();
  auto st = *index->db().prepare("SELECT e.vector FROM embeddings e JOIN chunks c ON c.vector_key = e.key WHERE c.chunk_id = 3");
  ASSERT_TRUE(*st.step());
  // "Other", two newlines and "changed!" are 5 + 2 + 8 = 15 characters, so this is the vector of
  // the new text; the old one has 11.
  EXPECT_EQ(index::blob_floats(st.get<sqlite::Blob>(0)->bytes()), (std::vector<float>{15.0f, 1.0f}));
  EXPECT_EQ(*index::chunks_without_vectors(*index, std::nullopt, 10), (std::vector<std::pair<std::int64_t, std::string>>{}));
}

TEST(LeaseRenewalTest, StaleLeaseIsTakenOverAndAFreshOneIsNot) {
  testing::TempDir dir;
  auto cortex = open_cortex(dir.path(), std::make_shared<FakeEmbedder>());
  // Heartbeats are wall-clock milliseconds since the epoch, which separate processes can compare;
  // a steady clock has no shared starting point.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto store = [&](std::int64_t heartbeat) {
    auto index = cortex->lock_index();
    ASSERT_TRUE(index->db().execute("INSERT OR REPLACE INTO meta(key, value) VALUES ('embed_lease', ?1)",
                                    *index::lease_json({1, "other", heartbeat})));
  };
  auto holder = [&] {
    auto index = cortex->lock_index();
    return (*index::read_lease(*index))->holder;
  };
  // A heartbeat 181 seconds old must count as stale and one of a single second, further down, as
  // fresh.
  store(now - 181'000);
  renew_lease(*cortex, kLeaseStaleAge);
  EXPECT_TRUE(cortex->holds_lease());
  EXPECT_EQ(holder(), cortex->lease_holder_id());

  // The cortex still believes it holds the lease when another holder's fresh row replaces its own.
  // Renewal must clear that belief and leave the row alone.
  store(now - 1'000);
  renew_lease(*cortex, kLeaseStaleAge);
  EXPECT_FALSE(cortex->holds_lease());
  EXPECT_EQ(holder(), "other");
}

TEST(LeaseRenewalTest, DroppingTheHolderReleasesTheRow) {
  testing::TempDir dir;
  auto a = open_cortex(dir.path(), std::make_shared<FakeEmbedder>());
  auto b = open_cortex(dir.path(), std::make_shared<FakeEmbedder>());
  // Has no embedder and stays out of the contest; it keeps a view of the database after the other
  // two are gone.
  auto watcher = open_cortex(dir.path(), nullptr);
  renew_lease(*a, kLeaseStaleAge);
  renew_lease(*b, kLeaseStaleAge);
  ASSERT_TRUE(a->holds_lease());
  ASSERT_FALSE(b->holds_lease());
  // The one without the lease goes first, to show that closing it does not delete a row that
  // belongs to `a`.
  b.reset();
  EXPECT_EQ(count(*watcher, "SELECT count(*) FROM meta WHERE key = 'embed_lease'"), 1);
  a.reset();
  EXPECT_EQ(count(*watcher, "SELECT count(*) FROM meta WHERE key = 'embed_lease'"), 0);
}

TEST(EmbeddingThreadsTest, OnlyTheLeaseHolderEmbeds) {
  testing::TempDir dir;
  auto fake_a = std::make_shared<FakeEmbedder>();
  auto fake_b = std::make_shared<FakeEmbedder>();
  auto a = open_cortex(dir.path(), fake_a);
  auto b = open_cortex(dir.path(), fake_b);
  spawn_embedder(a, 50ms, kLeaseStaleAge);
  spawn_embedder(b, 50ms, kLeaseStaleAge);
  // Checked with no waiting, so the lease must already be settled when spawn_embedder returns. `a`
  // was started first and wins.
  EXPECT_TRUE(a->holds_lease());
  EXPECT_FALSE(b->holds_lease());
  add_chunks(*a);
  a->wake_embedder();
  // The engine without the lease is woken too, giving it every chance to embed by mistake.
  b->wake_embedder();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (count(*a, "SELECT count(*) FROM chunk_vectors") < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(count(*a, "SELECT count(*) FROM chunk_vectors"), 3);
  std::this_thread::sleep_for(200ms);  // several renewals of both engines
  EXPECT_TRUE(a->holds_lease());
  EXPECT_FALSE(b->holds_lease());
  EXPECT_THAT(fake_a->seen_documents(), ElementsAre("Intro\n\nsame", "Other\n\ntext"));
  EXPECT_TRUE(fake_b->seen_documents().empty());
}

// A cortex with chunks to embed, holding the lease, and its worker on a thread of its own, woken
// through `sender`; the worker ends when the sender goes.
struct RunningWorker {
  RunningWorker(const std::filesystem::path& root, std::shared_ptr<Embedder> embedder)
      : cortex(open_cortex(root, std::move(embedder))) {
    add_chunks(*cortex);
    // Set directly, with no lease row and no renewal, so the worker can be tested apart from the
    // lease.
    cortex->set_holds_lease(true);
    auto [wake, receiver] = core::make_wake_channel();
    sender.emplace(std::move(wake));
    // The thread gets a weak pointer and so does not keep the cortex alive. The lambda is mutable
    // because it moves the receiver out of its own capture.
    thread = std::thread([receiver = std::move(receiver), weak = std::weak_ptr<Cortex>(cortex)]() mutable {
      worker(std::move(receiver), std::move(weak));
    });
  }
  ~RunningWorker() {
    // Must come before the join, which would otherwise wait for a worker that is still waiting for
    // wake-ups. Destroying a thread that was not joined would end the program.
    sender.reset();
    thread.join();
  }
  std::shared_ptr<Cortex> cortex;
  std::optional<core::WakeSender> sender;
  std::thread thread;
};

TEST(EmbeddingThreadsTest, ABurstOfWakeUpsLeadsToOnePass) {
  testing::TempDir dir;
  auto fake = std::make_shared<FakeEmbedder>();
  fake->drop = 1;  // every pass fails at its first batch, so each pass makes exactly one call
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  // Holds the first pass inside the embedder while ten more wake-ups arrive. They must merge into
  // one further pass; one pass for each wake-up would record 22 texts instead of 4.
  fake->during = [&] {
    entered.set_value();
    released.wait_for(20s);
  };
  RunningWorker running(dir.path(), fake);
  running.sender->send();
  ASSERT_EQ(entered.get_future().wait_for(20s), std::future_status::ready);
  for (int i = 0; i < 10; ++i) running.sender->send();
  release.set_value();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (fake->seen_documents().size() < 4 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);  // room for a wrong third pass to show
  EXPECT_EQ(fake->seen_documents().size(), 4u);  // two passes of two texts each
}

// A model missing until the test lets it come: a pass fails for want of it, and the embedder
// answers "waiting" until then and "due" after. Each call for vectors is counted and signalled.
class LateModel : public FakeEmbedder {
 public:
  Result<std::vector<Vector>> embed_documents(std::span<const std::string> texts) override {
    bool present = false;
    {
      // Held just to read the flag and later to count, not across the base class call, which takes
      // a mutex of its own.
      std::lock_guard lock(calls_mutex_);
      present = came_;
    }
    auto vectors = present ? FakeEmbedder::embed_documents(texts)
                           : Result<std::vector<Vector>>(fail(CoreError::embedding("no model yet")));
    std::lock_guard lock(calls_mutex_);
    // Counted after the vectors are made, so once wait_calls(n) returns true the texts of those
    // calls are already recorded.
    ++calls_;
    called_.notify_all();
    return vectors;
  }
  ModelState model_state() override {
    std::lock_guard lock(calls_mutex_);
    return came_ ? ModelState::due : ModelState::waiting;
  }
  void come() {
    std::lock_guard lock(calls_mutex_);
    came_ = true;
  }
  bool wait_calls(int n) {
    std::unique_lock lock(calls_mutex_);
    // The predicate is checked before waiting, so a call that was counted earlier is not missed.
    return called_.wait_for(lock, 60s, [&] { return calls_ >= n; });
  }

 private:
  std::mutex calls_mutex_;
  std::condition_variable called_;
  int calls_ = 0;
  bool came_ = false;
};

TEST(EmbeddingThreadsTest, AWorkerLeftWithoutTheModelNoticesItComingWithoutAWakeUp) {
  testing::TempDir dir;
  auto model = std::make_shared<LateModel>();
  RunningWorker running(dir.path(), model);
  running.sender->send();
  ASSERT_TRUE(model->wait_calls(1));  // the pass that failed for want of the model
  model->come();                      // and no wake-up from here on
  EXPECT_TRUE(model->wait_calls(2));
  // The failed call did not reach the base class and recorded nothing, so both texts come from the
  // call made after the model came.
  EXPECT_THAT(model->seen_documents(), ElementsAre("Intro\n\nsame", "Other\n\ntext"));
}

TEST(EmbeddingThreadsTest, SemanticSearchOffStartsNothing) {
  testing::TempDir dir;
  auto cortex = open_cortex(dir.path(), nullptr);
  spawn_embedder(cortex, 50ms, kLeaseStaleAge);
  EXPECT_FALSE(cortex->holds_lease());
  // A leftover row would keep other engines from embedding although nothing runs here.
  EXPECT_EQ(count(*cortex, "SELECT count(*) FROM meta WHERE key = 'embed_lease'"), 0);
}

TEST(EmbeddingNoticeTest, AMissingModelIsReportedOnce) {
  testing::TempDir dir;
  const std::string why = "no model in " + dir.path().string();
  LocalEmbedderOptions options;
  options.retry_after = 0ms;  // every pass really tries to load again
  options.load = [&](const std::filesystem::path&) -> Result<LoadedModel> { return fail(CoreError::embedding(why)); };
  auto embedder = std::make_shared<LocalEmbedder>(dir.path(), options);
  auto cortex = open_cortex(dir.path(), embedder);
  add_chunks(*cortex);
  cortex->set_holds_lease(true);
  ::testing::internal::CaptureStderr();
  // One load and three passes all fail for the same reason, yet the whole of stderr must be a
  // single notice.
  load_model(embedder);
  for (int i = 0; i < 3; ++i) run_pass(*cortex);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quillvane: couldn't load the embedding model: " + why + "\n");
}

}  // namespace
}  // namespace qv::embed
