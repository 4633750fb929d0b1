/*
 * Opens a Cortex on temporary folders and checks what opening and dropping one leave on disk.
 * Several tests open the same folder again after dropping the first object, because the effect
 * shows only in what was stored. State is read back through a separate read-only database
 * connection or through the index lock of an open Cortex. The cases cover the first sync, a
 * damaged or too new database, a change of embedding model, the lease and the order of the tree.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "core/index/lease.h"
#include "core/index/reads.h"
#include "core/index/vector_store.h"
#include "core/ops/tree.h"
#include "core/sqlite.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

// An embedder that only names its model: opening asks for nothing else.
class NamedEmbedder : public embed::Embedder {
 public:
  // Every embedding call fails with not_ready, so a test passes only if opening gets by without
  // vectors.
  explicit NamedEmbedder(std::string id) : id_(std::move(id)) {}
  std::string model_id() const override { return id_; }
  Result<std::vector<embed::Vector>> embed_documents(std::span<const std::string>) override { return fail(CoreError::not_ready()); }
  Result<embed::Vector> embed_query(std::string_view) override { return fail(CoreError::not_ready()); }
  Result<std::vector<embed::Vector>> embed_terms(std::span<const std::string>) override { return fail(CoreError::not_ready()); }
  Result<std::vector<embed::Vector>> embed_terms_if_loaded(std::span<const std::string>) override {
    return fail(CoreError::not_ready());
  }

 private:
  std::string id_;
};

// Reads the model name straight from the index file, without a Cortex that could change it by
// opening. Returns an empty optional if the row is absent.
std::optional<std::string> stored_model(const fs::path& root) {
  auto db = sqlite::Connection::open(core::state_dir(root) / "index.sqlite", sqlite::OpenMode::read_only).value();
  auto st = db.prepare("SELECT value FROM meta WHERE key = 'embedding_model'").value();
  if (!st.step().value()) return std::nullopt;
  return st.get<std::string>(0).value();
}

std::vector<std::string> indexed_paths(Cortex& cortex) {
  // The guard must live until the paths have been read; they are returned by value, so the caller
  // needs no lock.
  auto guard = cortex.lock_index();
  return index::all_paths(*guard).value();
}

TEST(CortexOpenTest, OpeningCreatesTheLayoutAndRunsTheFirstSync) {
  testing::TempDir dir;
  auto cortex = Cortex::open(dir / "new/cortex");
  ASSERT_TRUE(cortex) << cortex.error().message();
  const fs::path root = (*cortex)->root();
  EXPECT_EQ(root, dir / "new/cortex");
  for (const char* p : {"memory", "decisions", "facts", "assets", ".quillvane/index.sqlite", ".quillvane/usage.sqlite"}) {
    EXPECT_TRUE(fs::exists(root / p)) << p;
  }
  EXPECT_TRUE(indexed_paths(**cortex).empty());
  // Drops the first Cortex so that the note written next can only be found by the sync that the
  // second open runs.
  cortex->reset();

  dir.write("new/cortex/Ideas/a.md", "# A\n");
  auto again = Cortex::open(dir / "new/cortex").value();
  EXPECT_EQ(indexed_paths(*again), std::vector<std::string>{"Ideas/a.md"});
}

TEST(CortexOpenTest, DamagedUsageLogIsReportedAndTolerated) {
  testing::TempDir dir;
  // A block of plain letters is not a SQLite file, so the usage log can't be opened while the
  // index is unaffected.
  dir.write("c/.quillvane/usage.sqlite", std::string(4096, 'x'));
  ::testing::internal::CaptureStderr();
  auto cortex = Cortex::open(dir / "c");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(cortex) << cortex.error().message();
  EXPECT_TRUE(err.starts_with("quillvane: usage log unavailable: index error: ")) << err;
  // One line break means the problem is reported once, on a single line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(CortexOpenTest, NewerIndexRefusesToOpen) {
  testing::TempDir dir;
  // The first open creates the index file, whose schema version is then raised by hand. The next
  // open must refuse it instead of using it.
  Cortex::open(dir / "c").value().reset();
  sqlite::Connection::open(dir / "c/.quillvane/index.sqlite", sqlite::OpenMode::read_write)
      .value()
      .execute_script("PRAGMA user_version = 99;")
      .value();
  auto r = Cortex::open(dir / "c");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), CoreError::Kind::IndexTooNew);
}

TEST(CortexOpenTest, AnotherModelsVectorsGoOnlyWithAnEmbedder) {
  testing::TempDir dir;
  // Opened three times: model-a is stored, an open without an embedder leaves it alone, and
  // model-b replaces it. Only the stored name is checked here.
  Cortex::open(dir / "c", std::make_shared<NamedEmbedder>("model-a")).value().reset();
  EXPECT_EQ(stored_model(dir / "c"), "model-a");
  Cortex::open(dir / "c").value().reset();
  EXPECT_EQ(stored_model(dir / "c"), "model-a");
  Cortex::open(dir / "c", std::make_shared<NamedEmbedder>("model-b")).value().reset();
  EXPECT_EQ(stored_model(dir / "c"), "model-b");
}

TEST(CortexOpenTest, DroppingReleasesTheLeaseOnlyWhenHeld) {
  testing::TempDir dir;
  // Stays open for the whole test, so the lease can still be read after each holder is gone.
  auto watcher = Cortex::open(dir / "c").value();
  auto lease_holder = [&] {
    auto guard = watcher->lock_index();
    auto lease = index::read_lease(*guard).value();
    return lease ? lease->holder : std::string("none");
  };
  // Each taker comes later than the last heartbeat's time-out, so it always gets the lease.
  std::int64_t now_ms = 1000;
  auto take = [&](Cortex& c) {
    // Moves the clock on by an hour, from 1,000 to 3,601,000 and then 7,201,000 ms. That is well
    // past the 90-second limit, so the second taker gets the lease although the first one's row is
    // still there.
    now_ms += 3'600'000;
    auto guard = c.lock_index();
    ASSERT_TRUE(index::acquire_lease(*guard, c.lease_holder_id(), static_cast<std::uint32_t>(::getpid()), now_ms,
                                     std::chrono::seconds(90))
                    .value());
  };
  std::string kept;
  {
    auto holder = Cortex::open(dir / "c").value();
    take(*holder);
    // The id is copied out because the holder is gone by the time it is compared.
    kept = holder->lease_holder_id();  // never marked as held: dropping it leaves the row
  }
  EXPECT_EQ(lease_holder(), kept);
  {
    auto holder = Cortex::open(dir / "c").value();
    take(*holder);
    // Taking the lease does not set this flag. Only with it set does dropping the Cortex remove
    // the row.
    holder->set_holds_lease(true);
  }
  EXPECT_EQ(lease_holder(), "none");
}

TEST(CortexOpenTest, TreeOrdersNotesByCreatedDate) {
  testing::TempDir dir;
  dir.write("c/Ideas/a.md", "---\ncreated: 2024-01-01T00:00:00Z\n---\n# A\n");
  dir.write("c/Ideas/b.md", "---\ncreated: 2025-01-01T00:00:00Z\n---\n# B\n");
  // Has no created date and must come last, after the dated notes, which run from newest to
  // oldest. The expected order b, a, c therefore differs from the order by name.
  dir.write("c/Ideas/c.md", "# C\n");
  auto cortex = Cortex::open(dir / "c").value();
  auto tree = cortex->tree().value();
  // Three other entries come before Ideas. at() throws if the tree is shorter, so the plain index
  // below is in range.
  ASSERT_EQ(tree.at(3).name, "Ideas");
  std::vector<std::string> names;
  for (const auto& e : tree[3].children) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b.md", "a.md", "c.md"}));
}

}  // namespace
}  // namespace qv
