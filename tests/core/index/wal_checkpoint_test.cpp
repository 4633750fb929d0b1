#include "core/index/wal_checkpoint.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/index/cortex_fixture.h"

namespace qv::index {
namespace {

using BackgroundCheckpointTest = testing::CortexFixture;

TEST_F(BackgroundCheckpointTest, HoldsOffAutomaticCheckpointsAndLeavesTheLogCopied) {
  auto& db = index().db();
  {
    BackgroundCheckpoint checkpoint(db);
    EXPECT_EQ(count("PRAGMA wal_autocheckpoint"), 0);
    ASSERT_TRUE(db.execute_script("CREATE TABLE big (v BLOB);"));
    // 40 MB in all: the log outgrows what starts a copy in the background.
    for (int i = 0; i < 20; ++i) {
      ASSERT_TRUE(db.execute_script(
          "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
          " INSERT INTO big SELECT zeroblob(4000) FROM n; COMMIT;"));
      checkpoint.committed();
    }
  }
  EXPECT_EQ(count("PRAGMA wal_autocheckpoint"), 1000);
  // Everything is in the database file and the log's file, still open, is cut back to nothing
  // instead of keeping the 40 MB it grew to.
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(root_ / ".quillvane" / "index.sqlite-wal", ec), 0u) << ec.message();
  // (busy, frames in the log, frames copied)
  auto st = *db.prepare("PRAGMA wal_checkpoint(PASSIVE)");
  ASSERT_TRUE(*st.step());
  EXPECT_EQ(*st.get<std::int64_t>(0), 0);
  EXPECT_EQ(*st.get<std::int64_t>(1), 0);
  EXPECT_EQ(count("SELECT count(*) FROM big"), 10000);
}

TEST_F(BackgroundCheckpointTest, WritesDoneGivesTheWriterItsCheckpointsBackAtOnce) {
  auto& db = index().db();
  {
    BackgroundCheckpoint checkpoint(db);
    ASSERT_TRUE(db.execute_script("CREATE TABLE big (v BLOB); INSERT INTO big SELECT zeroblob(400000);"));
    checkpoint.committed();
    checkpoint.writes_done();
    EXPECT_EQ(count("PRAGMA wal_autocheckpoint"), 1000);
  }
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(root_ / ".quillvane" / "index.sqlite-wal", ec), 0u) << ec.message();
}

TEST_F(BackgroundCheckpointTest, FinishedInTheBackgroundTheWriterGoesOnAndTheLogIsCutBackAfter) {
  auto& db = index().db();
  std::shared_ptr<LogTrim> trim;
  {
    BackgroundCheckpoint checkpoint(db);
    ASSERT_TRUE(db.execute_script("CREATE TABLE big (v BLOB);"));
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(db.execute_script(
          "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
          " INSERT INTO big SELECT zeroblob(4000) FROM n; COMMIT;"));
      checkpoint.committed();
    }
    trim = checkpoint.finish_in_background();
    ASSERT_NE(trim, nullptr);
  }
  // The writer has its automatic checkpoints back and writes while the log is being copied.
  EXPECT_EQ(count("PRAGMA wal_autocheckpoint"), 1000);
  ASSERT_TRUE(db.execute("INSERT INTO big SELECT zeroblob(10)"));
  trim.reset();
  EXPECT_EQ(count("SELECT count(*) FROM big"), 5001);
  // What was committed before the trim ended is in the database file; the log holds at most the
  // one write above.
  std::error_code ec;
  EXPECT_LT(std::filesystem::file_size(root_ / ".quillvane" / "index.sqlite-wal", ec), 64u << 10) << ec.message();
}

}  // namespace
}  // namespace qv::index
