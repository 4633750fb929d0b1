#include "core/index/index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "core/index/indexing.h"
#include "core/index/schema.h"
#include "testing/temp_dir.h"

namespace qv::index {
namespace {

// Gives the first column of the first row. It uses EXPECT because the ASSERT macros return without
// a value and so don't fit a function that returns one; a query without a row is a mistake in the
// test.
std::string text_of(sqlite::Connection& db, std::string_view sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st) << sql;
  auto row = st->step();
  EXPECT_TRUE(row && *row) << sql;
  return *st->get<std::string>(0);
}

std::int64_t int_of(sqlite::Connection& db, std::string_view sql) {
  auto st = db.prepare(sql);
  EXPECT_TRUE(st) << sql;
  EXPECT_TRUE(*st->step()) << sql;
  return *st->get<std::int64_t>(0);
}

// Opens the file without checking its version or creating a schema, which lets a test plant any
// state before the real open.
sqlite::Connection raw(const std::filesystem::path& path) {
  return std::move(*sqlite::Connection::open(path, sqlite::OpenMode::read_write_create));
}

TEST(IndexTest, WritableOpenCreatesTheWholeSchemaInWalMode) {
  qv::testing::TempDir dir;
  const auto path = dir / ".quillvane/index.sqlite";
  // SQLite creates a missing database file but not the folders above it.
  std::filesystem::create_directories(path.parent_path());
  auto index = open_writable(path);
  ASSERT_TRUE(index) << index.error().message();
  auto& db = index->db();
  EXPECT_EQ(text_of(db, "PRAGMA journal_mode"), "wal");
  // The file carries two separate numbers: user_version, which the migration steps go by, and
  // schema_version in the meta table, which stays at 5 here.
  EXPECT_EQ(int_of(db, "PRAGMA user_version"), 7);
  // SQLite keeps this setting per connection, not in the file, so every open has to set it.
  EXPECT_EQ(int_of(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(text_of(db, "SELECT value FROM meta WHERE key = 'schema_version'"), "5");
  // Vectors are stored in embeddings, and this view gives each chunk the one it shares.
  EXPECT_EQ(text_of(db, "SELECT type FROM sqlite_master WHERE name = 'chunk_vectors'"), "view");
  EXPECT_TRUE(index->has_aliases());
  EXPECT_TRUE(*table_exists(db, "embeddings"));
  EXPECT_TRUE(*table_exists(db, "aliases"));
  // Letter case beyond ASCII: the tag filter compares lower(tag).
  EXPECT_EQ(text_of(db, "SELECT lower('ÜBUNG Straße')"), "übung straße");
}

TEST(IndexTest, ReadOnlyOpenRefusesANewerIndexWithItsText) {
  qv::testing::TempDir dir;
  const auto path = dir / "index.sqlite";
  {
    auto db = raw(path);
    // Nothing but the version is written, so any table found afterwards would have been made by
    // the open.
    ASSERT_TRUE(db.execute("PRAGMA user_version = 8"));
  }
  for (bool writable : {false, true}) {
    SCOPED_TRACE(writable);
    auto index = writable ? open_writable(path) : open_read_only(path);
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message(),
              "this cortex's index was written by a newer Quillvane (index version 8, this build reads up to 7): "
              "update Quillvane and quillvane");
  }
  auto db = raw(path);
  // The version is checked before the schema is touched: even the writable open must leave a
  // refused file without tables.
  EXPECT_FALSE(*table_exists(db, "notes"));
}

TEST(IndexTest, ReadOnlyOpenChangesNothing) {
  qv::testing::TempDir dir;
  auto missing = open_read_only(dir / "none.sqlite");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Sqlite);
  // Opening with SQLite's create flag would have left an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "none.sqlite"));

  const auto path = dir / "old.sqlite";
  {
    auto db = raw(path);
    ASSERT_TRUE(create_schema(db));
    // Version 1 comes before the aliases table. A read-only open can't add it, so the index has to
    // work without and report that through has_aliases().
    ASSERT_TRUE(db.execute("PRAGMA user_version = 1"));
  }
  auto index = open_read_only(path);
  ASSERT_TRUE(index);
  EXPECT_FALSE(index->has_aliases());
  EXPECT_EQ(*user_version(index->db()), 1u);

  {
    auto db = raw(path);
    // SQLite stores user_version as a signed number, so a file can hold a negative one; both ways
    // of opening must refuse it.
    ASSERT_TRUE(db.execute("PRAGMA user_version = -1"));
  }
  EXPECT_EQ(open_read_only(path).error().kind(), CoreError::Kind::Sqlite);
  EXPECT_EQ(open_writable(path).error().kind(), CoreError::Kind::Sqlite);
}

TEST(IndexTest, MigrationSharesOneVectorBetweenChunksOfEqualContent) {
  qv::testing::TempDir dir;
  const auto path = dir / "index.sqlite";
  {
    auto db = raw(path);
    ASSERT_TRUE(create_schema(db));
    // Without a root no note files are read, so this makes the table and leaves it empty.
    ASSERT_TRUE(fill_aliases(db, std::nullopt));
    // The two chunks differ only in position but come with different vectors. After the migration
    // they share one key and one stored vector, that of chunk 1, and the view returns it for both.
    ASSERT_TRUE(db.execute_script(R"(
      PRAGMA user_version = 2;
      INSERT INTO notes (id, path, folder, title, stem_key, title_key, content_hash)
        VALUES ('n1', 'memory/a.md', 'memory', 'A', 'a', 'a', 'h');
      INSERT INTO chunks (chunk_id, note_id, heading_path, text, position) VALUES
        (1, 'n1', 'Intro', 'same', 0), (2, 'n1', 'Intro', 'same', 1);
      INSERT INTO chunk_vectors (chunk_id, vector) VALUES (1, x'0000803f'), (2, x'00000040');
    )"));
  }
  auto index = open_writable(path);
  ASSERT_TRUE(index) << index.error().message();
  auto& db = index->db();
  EXPECT_EQ(int_of(db, "SELECT count(DISTINCT vector_key) FROM chunks"), 1);
  EXPECT_EQ(int_of(db, "SELECT count(*) FROM embeddings"), 1);
  EXPECT_EQ(int_of(db, "SELECT count(*) FROM chunk_vectors WHERE vector = x'0000803f'"), 2);
  EXPECT_EQ(text_of(db, "SELECT vector_key FROM chunks WHERE chunk_id = 1").size(), 32u);
}

// The root is the folder that holds .quillvane, here the temporary folder itself, and the note
// paths in the index are relative to it.
TEST(IndexTest, MigrationReadsAliasesAndAssetsFromTheNoteFilesUnderItsRoot) {
  qv::testing::TempDir dir;
  const auto path = dir / ".quillvane/index.sqlite";
  std::filesystem::create_directories(path.parent_path());
  dir.write("memory/a.md", "---\naliases: [Alpha, A1]\n---\nSee ![pic](../assets/pic.png)\n");
  {
    auto db = raw(path);
    ASSERT_TRUE(create_schema(db));
    // n1 has a file to read and n2 has none. The asset already recorded for n2 must survive, as
    // nothing could be read to replace it.
    ASSERT_TRUE(db.execute_script(R"(
      PRAGMA user_version = 1;
      INSERT INTO notes (id, path, folder, title, stem_key, title_key, content_hash) VALUES
        ('n1', 'memory/a.md', 'memory', 'A', 'a', 'a', 'h'),
        ('n2', 'memory/gone.md', 'memory', 'G', 'gone', 'g', 'h');
      INSERT INTO assets (note_id, path) VALUES ('n2', 'assets/kept.png');
    )"));
  }
  auto index = open_writable(path);
  ASSERT_TRUE(index) << index.error().message();
  auto& db = index->db();
  // group_concat promises no order of its own, so the inner query sorts the aliases by the order
  // they were stored in.
  EXPECT_EQ(text_of(db, "SELECT group_concat(alias, ',') FROM (SELECT alias FROM aliases ORDER BY rowid)"), "Alpha,A1");
  EXPECT_EQ(text_of(db, "SELECT path FROM assets WHERE note_id = 'n1'"), "assets/pic.png");
  EXPECT_EQ(text_of(db, "SELECT path FROM assets WHERE note_id = 'n2'"), "assets/kept.png");
}

TEST(IndexTest, MigrationRereadsTagsFromTheNoteFiles) {
  qv::testing::TempDir dir;
  const auto path = dir / ".quillvane/index.sqlite";
  std::filesystem::create_directories(path.parent_path());
  // Three things look like tags: the link anchor #usage, the attribute value #x and the text
  // #real. Only the last is one, and the front matter adds fm.
  dir.write("memory/a.md", "---\ntags: [fm]\n---\nSee [Usage](#usage), <b id=\"#x\">#real</b>\n");
  {
    auto db = raw(path);
    ASSERT_TRUE(create_schema(db));
    // Version 5 tells the open that the earlier steps are done, so what they would have added has
    // to be made by hand.
    ASSERT_TRUE(fill_aliases(db, std::nullopt));
    ASSERT_TRUE(add_embeddings_table(db));
    // An index written when link anchors were read as tags.
    ASSERT_TRUE(db.execute_script(R"(
      PRAGMA user_version = 5;
      INSERT INTO notes (id, path, folder, title, stem_key, title_key, content_hash) VALUES
        ('n1', 'memory/a.md', 'memory', 'A', 'a', 'a', 'h'),
        ('n2', 'memory/gone.md', 'memory', 'G', 'gone', 'g', 'h');
      INSERT INTO tags (note_id, tag) VALUES ('n1', 'fm'), ('n1', 'usage'), ('n2', 'kept');
      INSERT INTO chunks (chunk_id, note_id, heading_path, text, position) VALUES (1, 'n1', 'Intro', 'see', 0);
      INSERT INTO chunks_fts (rowid, text, title, heading_path) VALUES (1, 'see', 'A', 'Intro fm usage');
    )"));
  }
  auto index = open_writable(path);
  ASSERT_TRUE(index) << index.error().message();
  auto& db = index->db();
  EXPECT_EQ(text_of(db, "SELECT group_concat(tag, ',') FROM (SELECT tag FROM tags WHERE note_id = 'n1' ORDER BY rowid)"), "fm,real");
  // The file of n2 is missing, so its old tag stays.
  EXPECT_EQ(text_of(db, "SELECT tag FROM tags WHERE note_id = 'n2'"), "kept");
  // The heading column of the keyword index repeats the tags after the heading path, so rereading
  // the tags has to rewrite it as well.
  EXPECT_EQ(text_of(db, "SELECT heading_path FROM chunks_fts WHERE rowid = 1"), "Intro fm real");
  // The keyword index reads its texts from those rows and keeps no copy of its own.
  EXPECT_TRUE(db.execute("INSERT INTO chunks_fts (chunks_fts) VALUES ('integrity-check')"));
  // FTS5 keeps its own copy of the texts in a table with this suffix; there is none when the
  // content comes from elsewhere.
  EXPECT_EQ(int_of(db, "SELECT count(*) FROM sqlite_master WHERE name = 'chunks_fts_content'"), 0);
  EXPECT_EQ(text_of(db, "SELECT title || '|' || heading_path FROM chunks_fts WHERE chunks_fts MATCH 'real'"), "A|Intro fm real");
}

TEST(IndexTest, AFailedMigrationStepLeavesTheVersionItHad) {
  qv::testing::TempDir dir;
  const auto path = dir / "index.sqlite";
  {
    auto db = raw(path);
    ASSERT_TRUE(create_schema(db));
    ASSERT_TRUE(fill_aliases(db, std::nullopt));
    ASSERT_TRUE(add_embeddings_table(db));
    // Step 5 rebuilds chunks_fts; without the table it fails.
    ASSERT_TRUE(db.execute_script("DROP TABLE chunks_fts; PRAGMA user_version = 4;"));
  }
  auto index = open_writable(path);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().message(), "index error: no such table: chunks_fts");
  auto db = raw(path);
  // The version moves only together with the work of its step, so the next writable open tries
  // step 5 again.
  EXPECT_EQ(*user_version(db), 4u);
}

TEST(IndexTest, AFailedCommitLeavesNoTransactionOpen) {
  auto db = std::move(*sqlite::Connection::open(":memory:", sqlite::OpenMode::read_write_create));
  ASSERT_TRUE(db.execute_script(R"(
    PRAGMA foreign_keys = ON;
    CREATE TABLE parent (id INTEGER PRIMARY KEY);
    CREATE TABLE child (p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);
  )"));
  auto tx = Transaction::begin(db, Transaction::Mode::deferred);
  ASSERT_TRUE(tx);
  // The constraint is deferred: the insert succeeds although there is no parent 7, and the
  // violation comes up at the commit.
  ASSERT_TRUE(db.execute("INSERT INTO child VALUES (7)"));
  auto done = tx->commit();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message(), "index error: FOREIGN KEY constraint failed");
  // SQLite leaves the transaction open when a commit fails on a deferred constraint. commit() has
  // to roll it back itself, or the connection would stay inside it and the row would still be
  // visible.
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(int_of(db, "SELECT count(*) FROM child"), 0);
}

TEST(IndexTest, ASavepointInsideABatchUndoesOnlyItsOwnChanges) {
  qv::testing::TempDir dir;
  auto index = std::move(*open_writable(dir / "index.sqlite"));
  auto& db = index.db();
  {
    auto batch = Batch::begin(index);
    ASSERT_TRUE(batch);
    EXPECT_TRUE(index.in_batch());
    ASSERT_TRUE(db.execute("INSERT INTO meta VALUES ('kept', 'x')"));
    {
      // The savepoint sits inside the batch's transaction, so dropping it must undo its own row
      // and leave the batch able to commit the earlier one.
      auto sp = Savepoint::begin(index);
      ASSERT_TRUE(sp);
      ASSERT_TRUE(db.execute("INSERT INTO meta VALUES ('dropped', 'x')"));
    }  // dropped unreleased: rolled back to the savepoint
    ASSERT_TRUE(batch->commit());
    EXPECT_FALSE(index.in_batch());
  }
  EXPECT_EQ(int_of(db, "SELECT count(*) FROM meta WHERE key IN ('kept', 'dropped')"), 1);
  EXPECT_EQ(int_of(db, "PRAGMA foreign_keys"), 1);  // off only inside a batch
  {
    auto batch = Batch::begin(index);
    EXPECT_EQ(int_of(db, "PRAGMA foreign_keys"), 0);
    ASSERT_TRUE(db.execute("INSERT INTO meta VALUES ('rolled', 'x')"));
  }  // dropped uncommitted
  EXPECT_FALSE(index.in_batch());
  EXPECT_TRUE(db.autocommit());
  EXPECT_EQ(int_of(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(int_of(db, "SELECT count(*) FROM meta WHERE key = 'rolled'"), 0);
}

// The moment another writer settles: it meets the write lock (and then keeps trying), or it is
// done without meeting it.
struct Settled {
  std::promise<void> promise;
  std::once_flag once;
  // The lock handler calls this on each try and the writer calls it once more at the end. A
  // promise throws when it is set twice, hence the once_flag.
  void now() {
    std::call_once(once, [this] { promise.set_value(); });
  }
};

// `index` waits for the write lock as long as a test needs, telling `settled` when it meets it.
void tell_when_it_meets_the_lock(Index& index, Settled& settled) {
  ::sqlite3_busy_handler(
      index.db().raw(),
      [](void* waiter, int tries) {
        // SQLite hands back the pointer given at registration, so the Settled object must outlive
        // the connection; the tests declare it before they open the index.
        static_cast<Settled*>(waiter)->now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Returning 0 gives up and the statement fails as busy. At 1 ms or more per try that takes
        // at least a minute, and the limit lets the other thread end even when a test stops early
        // and the lock is held until then.
        return tries < 60'000 ? 1 : 0;
      },
      &settled);
}

// Another process writes between a batch's first read and its first write: the batch must wait
// for that writer, not fail with "database is locked" because its read snapshot went stale.
TEST(IndexTest, ABatchHoldsTheWriteLockSoAnotherWriterWaitsInsteadOfBreakingIt) {
  testing::TempDir dir;
  // The other writer could write without meeting the lock were the batch not holding it.
  Settled settled;
  auto first = open_writable(dir / "index.sqlite");
  auto second = open_writable(dir / "index.sqlite");
  ASSERT_TRUE(first && second);
  tell_when_it_meets_the_lock(*second, settled);
  auto batch = Batch::begin(*first);
  ASSERT_TRUE(batch);
  // The batch's first read. Were the lock taken only at the first write, the other connection
  // could commit after this read, and the write below would fail on a stale snapshot.
  EXPECT_EQ(int_of(first->db(), "SELECT count(*) FROM meta WHERE key = 'other'"), 0);
  auto other = std::async(std::launch::async, [&] {
    const bool done = second->db().execute("INSERT INTO meta(key, value) VALUES ('other', '1')").has_value();
    // Covers the case in which the insert never met the lock, so that the wait below ends either
    // way.
    settled.now();
    return done;
  });
  // From here on the other writer has met the lock or has finished, so the batch's first write is
  // sure to come after its attempt.
  ASSERT_EQ(settled.promise.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  auto wrote = first->db().execute("INSERT INTO meta(key, value) VALUES ('batch', '1')");
  ASSERT_TRUE(wrote) << wrote.error().message();
  // Releases the lock, and must come before other.get(), which would otherwise wait for a writer
  // that is itself waiting.
  ASSERT_TRUE(batch->commit());
  EXPECT_TRUE(other.get());
  EXPECT_EQ(int_of(first->db(), "SELECT count(*) FROM meta WHERE key IN ('batch', 'other')"), 2);
}

// Another process indexes the same new note while this one is about to (every engine on a
// cortex follows its files): the note is replaced, not refused as a second note at its path.
TEST(IndexTest, ANoteThatAnotherProcessIndexesMeanwhileIsReplacedNotRefused) {
  testing::TempDir dir;
  Settled met;
  auto first = open_writable(dir / "index.sqlite");
  auto second = open_writable(dir / "index.sqlite");
  ASSERT_TRUE(first && second);
  tell_when_it_meets_the_lock(*second, met);
  const std::string path = "memory/ferry.md";
  auto batch = Batch::begin(*first);
  ASSERT_TRUE(batch);
  // Neither text has an id in its front matter, so both writers mean the same note by its path.
  // This row is not yet committed when the other one starts.
  ASSERT_TRUE(write_note(*first, analyse_note(path, "# Ferry\n\nThe first word.\n", "")));
  auto other = std::async(std::launch::async, [&] {
    auto indexed = index_note(*second, path, "# Ferry\n\nThe last word.\n");
    met.now();
    // An empty string stands for success, so that a refusal shows its message in the comparison
    // below.
    return indexed ? std::string() : indexed.error().message();
  });
  // The other writer meets the lock only once it has looked for the note's rows, or (mended)
  // before it looks.
  ASSERT_EQ(met.promise.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  ASSERT_TRUE(batch->commit());
  EXPECT_EQ(other.get(), "");
  EXPECT_EQ(int_of(first->db(), "SELECT count(*) FROM notes WHERE path = 'memory/ferry.md'"), 1);
  // The other writer goes second, after the commit, so its text replaces the chunk of the first.
  EXPECT_EQ(int_of(first->db(), "SELECT count(*) FROM chunks WHERE text LIKE '%last word%'"), 1);
}

}  // namespace
}  // namespace qv::index
