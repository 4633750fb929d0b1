/*
 * Runs the SQLite wrapper against real databases, in memory where the contents are enough and in a
 * temporary folder where files matter. Small helpers open a database, read one value or count
 * rows, and unwrap results with `*`, so a failed step ends up in the test that called them. The
 * early tests cover binding, typed reads, errors and the statement cache. The later ones use the
 * write-ahead log and savepoints, and check what another connection or a copy of the files would
 * find.
 */
#include "core/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "testing/temp_dir.h"

namespace qv::sqlite {
namespace {

// Drops the value and keeps only the error, so results of different types fit in one table of
// cases; a success becomes nullopt.
template <typename T>
std::optional<CoreError> error_of(const Result<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}

// Each open of ":memory:" makes a separate, empty database that lives as long as its connection,
// so tests using this share no tables.
Connection memory_db() {
  auto c = Connection::open(":memory:", OpenMode::read_write_create);
  EXPECT_TRUE(c.has_value());
  return std::move(*c);
}

TEST(SqliteTest, BindsByPositionAndReadsTypedColumns) {
  auto db = memory_db();
  ASSERT_TRUE(db.execute_script("CREATE TABLE t (i INTEGER, s TEXT, b BLOB, r REAL, n TEXT);"));
  // A quote, LIKE wildcards, a backslash and a non-ASCII letter would change or break the
  // statement if the value were pasted into the SQL instead of bound.
  const std::string text = "it's 100% _x_ \\ ü";
  // The zero in the middle shows that the blob's length comes from the explicit 3 and not from a
  // terminator.
  const char bytes[] = {1, 0, 2};
  ASSERT_EQ(db.execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)", 7, text, Blob{bytes, 3}, 1.5,
                       std::optional<std::string>{}),
            1);
  auto st = *db.prepare("SELECT i, s, b, r, n FROM t");
  ASSERT_TRUE(*st.step());
  EXPECT_EQ(*st.get<std::int64_t>(0), 7);
  EXPECT_EQ(*st.get<std::string>(1), text);
  EXPECT_EQ(st.get<Blob>(2)->bytes(), std::string_view(bytes, 3));
  EXPECT_EQ(*st.get<double>(3), 1.5);
  EXPECT_EQ(*st.get<std::optional<std::string>>(4), std::nullopt);
  // The first `*` opens the Result, the second the optional inside it; a column that isn't NULL
  // reads the same through an optional type.
  EXPECT_EQ(**st.get<std::optional<std::int64_t>>(0), 7);
  EXPECT_FALSE(*st.step());
}

TEST(SqliteTest, TextBoundWithoutACopyIsStoredWhole) {
  auto db = memory_db();
  ASSERT_TRUE(db.execute_script("CREATE TABLE t (s TEXT);"));
  std::string text = "partial view";
  {
    // The inner scope ends the statement before `text` is overwritten below, so the bound view
    // never outlives the characters it points at.
    auto st = *db.prepare_cached("INSERT INTO t VALUES (?1)");
    // The view covers 7 characters with no terminator after them; code that read on to the end of
    // the string would store "partial view".
    ASSERT_TRUE(st.bind_view(1, std::string_view(text).substr(0, 7)));
    ASSERT_EQ(*st.execute(), 1);
  }
  text.assign(64, 'x');  // the stored row must not depend on the bound text any more
  auto st = *db.prepare("SELECT s, typeof(s) FROM t");
  ASSERT_TRUE(*st.step());
  EXPECT_EQ(*st.get<std::string>(0), "partial");
  EXPECT_EQ(*st.get<std::string>(1), "text");
}

TEST(SqliteTest, ExecuteBindsTextWithoutACopyAndLeavesNoBindingBehind) {
  auto db = memory_db();
  ASSERT_TRUE(db.execute_script("CREATE TABLE t (n INTEGER, s TEXT);"));
  {
    const std::string text(100, 'x');
    ASSERT_EQ(*db.execute_cached("INSERT INTO t VALUES (?1, ?2)", 1, text), 1);
    ASSERT_EQ(*db.execute_cached("INSERT INTO t VALUES (?1, ?2)", 2, std::optional<std::string>(text.substr(0, 3))), 1);
  }
  // The cached statement comes back unbound: nothing points at the texts gone above.
  {
    auto st = *db.prepare_cached("INSERT INTO t VALUES (?1, ?2)");
    // Only ?1 is bound here. SQLite treats an unbound parameter as NULL, so the third row's `s`
    // must be NULL; a binding left over from the calls above would show up as text instead.
    ASSERT_TRUE(st.bind_one(1, 3));
    ASSERT_EQ(*st.execute(), 1);
  }
  auto st = *db.prepare("SELECT s FROM t ORDER BY n");
  ASSERT_TRUE(*st.step());
  EXPECT_EQ(*st.get<std::string>(0), std::string(100, 'x'));
  ASSERT_TRUE(*st.step());
  EXPECT_EQ(*st.get<std::string>(0), "xxx");
  ASSERT_TRUE(*st.step());
  EXPECT_TRUE(st.is_null(0));
}

TEST(SqliteTest, AccessErrorsAreSqliteErrors) {
  auto db = memory_db();
  // The one row serves several cases: -1 is an integer that no unsigned type holds, and NULL has
  // no plain text value.
  ASSERT_TRUE(db.execute_script("CREATE TABLE t (i INTEGER, s TEXT); INSERT INTO t VALUES (-1, NULL);"));
  auto st = *db.prepare("SELECT i, s FROM t");
  ASSERT_TRUE(*st.step());
  struct Case {
    const char* name;
    std::optional<CoreError> error;
  };
  const Case cases[] = {
      {"null into a plain text", error_of(st.get<std::string>(1))},
      {"integer read as text", error_of(st.get<std::string>(0))},
      {"negative into unsigned", error_of(st.get<std::uint32_t>(0))},
      {"column out of range", error_of(st.get<std::int64_t>(2))},
      {"two parameters for one", error_of(db.execute("SELECT ?1", 1, 2))},
      {"rows from an execute", error_of(db.execute("SELECT 1"))},
      {"syntax error", error_of(db.execute("SELEC 1"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops before the dereference below if a call unexpectedly succeeded and left no error.
    ASSERT_TRUE(c.error);
    EXPECT_EQ(c.error->kind(), CoreError::Kind::Sqlite);
  }
  EXPECT_EQ(db.execute("SELECT ?1", 1, 2).error().message(),
            "index error: wrong number of parameters: 2 given, the statement takes 1");
}

TEST(SqliteTest, RefusesASecondStatementBeforeRunningAny) {
  auto db = memory_db();
  ASSERT_TRUE(db.execute_script("CREATE TABLE t (i INTEGER);"));
  auto two = db.prepare("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().message(), "index error: more than one statement in one text");
  // Comments, blanks and a lone semicolon after the first statement don't count as a second one.
  // This text is prepared but never stepped, so it adds no row to the count below.
  EXPECT_TRUE(db.prepare("INSERT INTO t VALUES (1); -- done\n ; /* end */ "));
  auto st = *db.prepare("SELECT count(*) FROM t");
  ASSERT_TRUE(*st.step());
  EXPECT_EQ(*st.get<std::int64_t>(0), 0);
}

// Counts the statements SQLite still holds for this connection, whether in use or idle in the
// cache. Passing nullptr starts the walk, and finalized statements are no longer in it.
int live_statements(const Connection& db) {
  int n = 0;
  for (auto* s = sqlite3_next_stmt(db.raw(), nullptr); s != nullptr; s = sqlite3_next_stmt(db.raw(), s)) ++n;
  return n;
}

TEST(SqliteTest, CachedStatementsAreReusedByTrimmedTextAndEvictedLeastRecentFirst) {
  auto db = memory_db();
  db.set_cache_capacity(2);
  for (int v : {1, 2}) {
    // The two texts differ only in the blanks around them. Both rounds must share one cache entry,
    // which is why a single statement is alive after the loop.
    auto st = *db.prepare_cached(v == 1 ? "  SELECT ?1 " : "SELECT ?1");
    ASSERT_TRUE(st.bind(v));  // returned reset and unbound, so it binds afresh
    ASSERT_TRUE(*st.step());
    EXPECT_EQ(*st.get<std::int64_t>(0), v);
  }
  EXPECT_EQ(live_statements(db), 1);
  { auto a = *db.prepare_cached("SELECT 2"); }
  { auto b = *db.prepare_cached("SELECT 3"); }
  // Three distinct texts have gone through a cache of two, so one statement has been finalized.
  EXPECT_EQ(live_statements(db), 2);
  { auto plain = *db.prepare("SELECT 4"); }
  // A statement from plain `prepare` is finalized at the end of its scope and takes no place in
  // the cache.
  EXPECT_EQ(live_statements(db), 2);
}

TEST(SqliteTest, ReadOnlyOpenOfAMissingFileCreatesNothing) {
  qv::testing::TempDir dir;
  const auto path = dir / "none.sqlite";
  auto c = Connection::open(path, OpenMode::read_only);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().kind(), CoreError::Kind::Sqlite);
  EXPECT_FALSE(std::filesystem::exists(path));
}

std::string text_of(Connection& db, std::string_view sql) {
  auto st = *db.prepare(sql);
  EXPECT_TRUE(*st.step());
  return *st.get<std::string>(0);
}

std::int64_t rows_of(Connection& db) {
  auto st = *db.prepare("SELECT count(*) FROM t");
  EXPECT_TRUE(*st.step());
  return *st.get<std::int64_t>(0);
}

// The rows of t in a copy of the database file and its log taken now and opened afresh (which
// recovers the log from its frames alone): what a process starting at this moment, or after a
// crash, would find.
std::int64_t rows_in_copy(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // SQLite finds the log by adding "-wal" to the database's name, so both copies keep matching
  // names. The "-shm" index is left out on purpose, which forces it to be rebuilt from the log.
  // `copy_file` refuses an existing target, so each call needs a fresh folder.
  for (const std::string suffix : {"", "-wal"}) {
    std::filesystem::copy_file(path.string() + suffix, folder.string() + "/db.sqlite" + suffix);
  }
  auto copy = *Connection::open(folder / "db.sqlite", OpenMode::read_write);
  EXPECT_EQ(text_of(copy, "PRAGMA integrity_check"), "ok");
  return rows_of(copy);
}

// Log writes are gathered before they reach the file (see the log layer).
TEST(SqliteTest, TheLogFileHoldsEveryCommitWhenItReturns) {
  qv::testing::TempDir dir;
  const auto path = dir / "db.sqlite";
  auto db = *Connection::open(path, OpenMode::read_write_create);
  EXPECT_EQ(text_of(db, "PRAGMA journal_mode = WAL"), "wal");
  // Commits are not synced (as in the index), nothing is copied into the database file, and a
  // few pages of cache make a large transaction spill pages into the log before its commit.
  ASSERT_TRUE(db.execute_script(
      "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0; PRAGMA cache_size = 8; CREATE TABLE t (v BLOB);"));
  const std::string value(3000, 'v');
  // An ASSERT inside the lambda leaves only the lambda; the test itself goes on to its next line.
  auto insert = [&](int rows) {
    for (int i = 0; i < rows; ++i) ASSERT_TRUE(db.execute_cached("INSERT INTO t VALUES (?1)", value));
  };
  ASSERT_TRUE(db.execute("BEGIN"));
  // 400 rows of 3000 bytes are 1,200,000 bytes, far more than 8 cached pages hold, so pages go to
  // the log before the transaction ends.
  insert(400);
  EXPECT_EQ(rows_of(db), 400);  // read back through spilled pages
  // Frames of this transaction may already be in the log but have no commit behind them.
  // `committed` therefore starts at 0, and the copies below must not find these rows.
  ASSERT_TRUE(db.execute("ROLLBACK"));
  std::int64_t committed = 0;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(db.execute("BEGIN"));
    // The rounds add 150, 300 and 450 rows, so the copies must hold 150, 450 and then 900.
    insert(150 * round);
    ASSERT_TRUE(db.execute("COMMIT"));
    committed += 150 * round;
    // `db` is still open here, so nothing that closing a connection would write can help the copy.
    EXPECT_EQ(rows_in_copy(path, dir / ("copy" + std::to_string(round))), committed);
  }
  auto other = *Connection::open(path, OpenMode::read_only);
  EXPECT_EQ(rows_of(other), committed);
  EXPECT_EQ(text_of(other, "PRAGMA integrity_check"), "ok");
}

// Savepoint journals are kept by the file layer: in memory, and in a temporary file once they
// outgrow it. A transaction's later savepoints write the journal again from its start.
TEST(SqliteTest, SavepointsRollBackTheirOwnChangesOnly) {
  struct Case {
    const char* name;
    int rows;  // of 3000 bytes each, all changed by the first savepoint
  };
  // The first savepoint changes 200 × 3000 = 600,000 bytes in one case and 9,000,000 in the other.
  for (const Case c : {Case{"journal in memory", 200}, Case{"journal moved to a file", 3000}}) {
    SCOPED_TRACE(c.name);
    qv::testing::TempDir dir;
    auto db = *Connection::open(dir / "db.sqlite", OpenMode::read_write_create);
    EXPECT_EQ(text_of(db, "PRAGMA journal_mode = WAL"), "wal");
    ASSERT_TRUE(db.execute_script("CREATE TABLE t (k INTEGER PRIMARY KEY, v BLOB);"));
    // The recursive query yields k from 1 to `c.rows`, filling the table in one statement.
    ASSERT_TRUE(db.execute(
        "WITH RECURSIVE s(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM s WHERE k < ?1) INSERT INTO t SELECT k, zeroblob(3000) FROM s",
        c.rows));
    // Fingerprints the rows by length and first character. After the first update a row gives 3000
    // + 97 = 3097, so 200 rows give 619,400; a row changed by the second update gives 2000 + 98 =
    // 2098.
    auto sum = [&] {
      auto st = *db.prepare("SELECT sum(length(v) + unicode(v)) FROM t");
      EXPECT_TRUE(*st.step());
      return *st.get<std::int64_t>(0);
    };
    ASSERT_TRUE(db.execute("BEGIN"));
    // Inside BEGIN a savepoint is nested, so releasing it keeps the changes without committing
    // them. Without the BEGIN, RELEASE of the outermost savepoint would commit.
    ASSERT_TRUE(db.execute("SAVEPOINT first"));
    ASSERT_TRUE(db.execute("UPDATE t SET v = CAST(printf('%.*c', 3000, 'a') AS BLOB)"));
    ASSERT_TRUE(db.execute("RELEASE first"));
    const std::int64_t released = sum();
    ASSERT_TRUE(db.execute("SAVEPOINT second"));
    ASSERT_TRUE(db.execute("UPDATE t SET v = CAST(printf('%.*c', 2000, 'b') AS BLOB) WHERE k % 3 = 0"));
    ASSERT_TRUE(db.execute("INSERT INTO t VALUES (-1, zeroblob(50000))"));
    EXPECT_NE(sum(), released);
    ASSERT_TRUE(db.execute("ROLLBACK TO second"));
    // ROLLBACK TO undoes the changes but leaves the savepoint itself open, so it still has to be
    // released.
    ASSERT_TRUE(db.execute("RELEASE second"));
    EXPECT_EQ(sum(), released);
    ASSERT_TRUE(db.execute("COMMIT"));
    EXPECT_EQ(sum(), released);
    EXPECT_EQ(text_of(db, "PRAGMA integrity_check"), "ok");
  }
}

}  // namespace
}  // namespace qv::sqlite
