#include "core/index/sync.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "core/index/note_problems.h"
#include "core/index/reads.h"
#include "core/index/schema.h"
#include "core/index/cortex_fixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class SyncTest : public index::testing::CortexFixture {
 protected:
  std::vector<std::string> paths() {
    auto p = *index::all_paths(index());
    std::sort(p.begin(), p.end());
    return p;
  }
  bool stamped(const std::string& path) { return index::file_stamps(index())->count(path) == 1; }
  std::vector<index::NoteProblem> problems() { return index::note_problems(index()).value(); }
};

TEST_F(SyncTest, ListsVisibleNoteFilesOutsideAssets) {
  write("memory/Note.MD", "a");
  write("assets/x.md", "b");
  write("memory/.hidden.md", "c");
  write(".trash/memory/t.md", "d");
  write("Projects/p.md", "e");
  write("Projects/readme.txt", "f");
  std::filesystem::create_symlink(root_ / "Projects/p.md", root_ / "memory/l.md");
  ASSERT_TRUE(sync(*cortex_));
  EXPECT_EQ(paths(), (std::vector<std::string>{"Projects/p.md", "memory/Note.MD"}));
}

// Every road into the index agrees with the walk: a note whose file became a link, or whose
// folder did, is dropped, and what lies behind the link is never read.
TEST_F(SyncTest, NotesBehindLinksLeaveTheIndexOnEveryRoad) {
  namespace fs = std::filesystem;
  dir_.write("outside/secret.md", "netrc secret");
  dir_.write("outside/dir/inner.md", "netrc secret");
  const std::vector<std::string> notes{"notes/real.md", "notes/sub/inner.md"};
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"one path at a time", [&] { for (const auto& n : notes) (void)sync_path(*cortex_, n); }},
      {"a watcher batch", [&] { (void)sync_paths(*cortex_, notes); }},
      {"the full sync", [&] { ASSERT_TRUE(sync(*cortex_)); }},
  };
  for (const auto& [road, run] : roads) {
    SCOPED_TRACE(road);
    fs::remove_all(root_ / "notes");
    write("notes/real.md", "real");
    write("notes/sub/inner.md", "inner");
    ASSERT_TRUE(sync(*cortex_));
    ASSERT_EQ(paths(), notes);
    fs::remove(root_ / "notes/real.md");
    fs::create_symlink(dir_ / "outside/secret.md", root_ / "notes/real.md");
    fs::remove_all(root_ / "notes/sub");
    fs::create_symlink(dir_ / "outside/dir", root_ / "notes/sub");
    run();
    EXPECT_EQ(paths(), std::vector<std::string>{});
    EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'netrc'"), 0);
  }
}

TEST_F(SyncTest, StampsOnlyFilesThatHaveSettled) {
  write("memory/old.md", "old");
  write("memory/fresh.md", "fresh");
  write("memory/future.md", "future");
  age("memory/old.md", 10s);
  age("memory/future.md", -3600s);
  ASSERT_TRUE(sync(*cortex_));
  EXPECT_EQ(paths().size(), 3u);
  EXPECT_TRUE(stamped("memory/old.md"));
  EXPECT_FALSE(stamped("memory/fresh.md"));
  EXPECT_FALSE(stamped("memory/future.md"));
  // Once settled, the next sync reads the file again, finds the same text and stamps it,
  // keeping the rows it has.
  const auto changes = count("SELECT total_changes()");
  age("memory/fresh.md", 10s);
  ASSERT_TRUE(sync(*cortex_));
  EXPECT_TRUE(stamped("memory/fresh.md"));
  EXPECT_EQ(count("SELECT total_changes()") - changes, 1);  // the stamp's row, nothing else
  EXPECT_FALSE(stamped("memory/future.md"));
}

TEST_F(SyncTest, RemovesVanishedNotesAndNotesInAssets) {
  write("memory/a.md", "a");
  write("memory/b.md", "b");
  ASSERT_TRUE(sync(*cortex_));
  std::filesystem::remove(root_ / "memory/b.md");
  write("assets/c.md", "c");
  ASSERT_TRUE(sync_path(*cortex_, "assets/c.md"));  // the one-path sync indexes it
  EXPECT_EQ(paths(), (std::vector<std::string>{"assets/c.md", "memory/a.md", "memory/b.md"}));
  ASSERT_TRUE(sync(*cortex_));  // the full sync never lists assets
  EXPECT_EQ(paths(), (std::vector<std::string>{"memory/a.md"}));
}

TEST_F(SyncTest, OnePathSync) {
  write("memory/x.MD", "x");
  write("memory/y.markdown", "y");
  ASSERT_TRUE(sync_path(*cortex_, "memory/x.MD"));
  ASSERT_TRUE(sync_path(*cortex_, "memory/y.markdown"));
  ASSERT_TRUE(sync_path(*cortex_, "memory/none"));
  EXPECT_EQ(paths(), (std::vector<std::string>{"memory/x.MD"}));
  std::filesystem::remove(root_ / "memory/x.MD");
  ASSERT_TRUE(sync_path(*cortex_, "memory/x.MD"));
  EXPECT_TRUE(paths().empty());
}

TEST_F(SyncTest, ManyPathSync) {
  write("memory/a.md", "---\nid: a\n---\nalpha\n");
  write("memory/b.md", "bravo");
  write("memory/c.md", "charlie");
  write("memory/d.md", "delta");
  ASSERT_TRUE(sync(*cortex_));
  // a renamed (its id goes with it), b deleted, c rewritten, d made unreadable (not UTF-8), and
  // more new notes than one transaction takes.
  std::filesystem::rename(root_ / "memory/a.md", root_ / "memory/a2.md");
  std::filesystem::remove(root_ / "memory/b.md");
  write("memory/c.md", "charlie two");
  write("memory/d.md", "\xff\xfe");
  std::vector<std::string> batch = {"memory/a.md", "memory/b.md", "memory/c.md", "memory/d.md", "memory/f.txt"};
  for (std::size_t i = 0; i < 2 * index::PATHS_BATCH; ++i) {
    batch.push_back("Projects/n" + std::to_string(i) + ".md");
    write(batch.back(), "new note " + std::to_string(i));
  }
  batch.push_back("memory/a2.md");
  auto expected = batch;
  std::erase(expected, "memory/d.md");
  EXPECT_EQ(sync_paths(*cortex_, batch), expected);
  EXPECT_EQ(count("SELECT count(*) FROM notes"), 3 + 2 * static_cast<std::int64_t>(index::PATHS_BATCH));
  EXPECT_EQ(count("SELECT count(*) FROM notes WHERE path IN ('memory/a2.md', 'memory/c.md', 'memory/d.md')"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM notes WHERE id = 'a'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'two OR delta OR alpha'"), 3);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts"), count("SELECT count(*) FROM chunks"));
  EXPECT_EQ(problems(), (std::vector<index::NoteProblem>{{"memory/d.md", "not read: not valid UTF-8"}}));
}

TEST_F(SyncTest, ManyPathSyncIndexesARenamedNoteWithTheRemovalOfItsOldPath) {
  // A note without a front-matter id (its id follows its path) renamed among more rewritten notes
  // than one transaction takes, its new path first in the batch: the new row and the removal of
  // the old one commit together.
  std::vector<std::string> rewritten;
  for (std::size_t i = 0; i < 2 * index::PATHS_BATCH + 1; ++i) {
    rewritten.push_back("Projects/n" + std::to_string(i) + ".md");
    write(rewritten.back(), "note " + std::to_string(i));
  }
  write("memory/old.md", "the renamed note");
  ASSERT_TRUE(sync(*cortex_));
  const std::int64_t old_row = count("SELECT rowid FROM notes WHERE path = 'memory/old.md'");
  for (const auto& path : rewritten) write(path, "rewritten " + path);
  std::filesystem::rename(root_ / "memory/old.md", root_ / "memory/new.md");
  std::vector<std::string> batch = {"memory/new.md"};
  batch.insert(batch.end(), rewritten.begin(), rewritten.end());
  batch.push_back("memory/old.md");

  struct Log {
    int commits = 0;
    std::vector<std::pair<int, std::int64_t>> inserted, deleted;  // (commit, rowid) in notes
  } log;
  sqlite3* raw = index().db().raw();
  sqlite3_commit_hook(
      raw,
      [](void* l) {
        ++static_cast<Log*>(l)->commits;
        return 0;  // let it commit
      },
      &log);
  sqlite3_update_hook(
      raw,
      [](void* l, int op, const char*, const char* table, sqlite3_int64 row) {
        auto& into = *static_cast<Log*>(l);
        if (std::string_view(table) != "notes") return;
        if (op == SQLITE_INSERT) into.inserted.emplace_back(into.commits, row);
        if (op == SQLITE_DELETE) into.deleted.emplace_back(into.commits, row);
      },
      &log);
  EXPECT_EQ(sync_paths(*cortex_, batch), batch);
  sqlite3_commit_hook(raw, nullptr, nullptr);
  sqlite3_update_hook(raw, nullptr, nullptr);

  const std::int64_t new_row = count("SELECT rowid FROM notes WHERE path = 'memory/new.md'");
  EXPECT_EQ(count("SELECT count(*) FROM notes WHERE path = 'memory/old.md'"), 0);
  auto commit_of = [](const std::vector<std::pair<int, std::int64_t>>& rows, std::int64_t row) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.second == row; });
    return it == rows.end() ? -1 : it->first;
  };
  EXPECT_GT(log.commits, 1);
  EXPECT_NE(commit_of(log.inserted, new_row), -1);
  EXPECT_EQ(commit_of(log.inserted, new_row), commit_of(log.deleted, old_row));
}

TEST_F(SyncTest, NotesNotTakenAsTheyAreAreNamedWithWhyUntilTheyAre) {
  std::string bomb = "---\na0: &a0 [x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level < 9; ++level) {
    const std::string below = "*a" + std::to_string(level - 1);
    bomb += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [" + below;
    for (int i = 1; i < 9; ++i) bomb += ", " + below;
    bomb += "]\n";
  }
  bomb += "---\nbomb body\n";
  write("memory/ok.md", "---\ntitle: Ok\n---\nfine\n");
  write("memory/latin1.md", "caf\xe9\n");
  write("Projects/binary.md", std::string_view("\x7f" "ELF\x02\x01\x01\0\0\xff", 10));
  write("Projects/bomb.md", bomb);
  write("Projects/dup.md", "---\ntitle: A\ntitle: B\n---\ndup body\n");
  ASSERT_TRUE(sync(*cortex_));
  using Problems = std::vector<index::NoteProblem>;
  const index::NoteProblem bomb_keys{
      "Projects/bomb.md", "front matter not read: its aliases make it more than 4 times as large as written"};
  EXPECT_EQ(problems(), (Problems{{"Projects/binary.md", "not read: not valid UTF-8"},
                                  bomb_keys,
                                  {"Projects/dup.md", "front matter not read: duplicate key at line 2 column 1"},
                                  {"memory/latin1.md", "not read: not valid UTF-8"}}));
  // Their bodies are searched; their front matter gave no keys.
  EXPECT_EQ(count("SELECT count(*) FROM notes WHERE (path = 'Projects/bomb.md' AND title = 'bomb') OR "
                  "(path = 'Projects/dup.md' AND title = 'dup')"),
            2);

  // Mended, removed or spoiled since: the full sync and the one-path sync keep the list true.
  write("memory/latin1.md", "caf\xc3\xa9\n");
  std::filesystem::remove(root_ / "Projects/binary.md");
  write("Projects/dup.md", "---\ntitle: A\n---\ndup body\n");
  write("memory/ok.md", "\xff");
  ASSERT_TRUE(sync(*cortex_));
  EXPECT_EQ(problems(), (Problems{bomb_keys, {"memory/ok.md", "not read: not valid UTF-8"}}));
  write("memory/ok.md", "fine again");
  ASSERT_TRUE(sync_path(*cortex_, "memory/ok.md"));
  write("Projects/bomb.md", "\xfe");
  EXPECT_FALSE(sync_path(*cortex_, "Projects/bomb.md"));
  EXPECT_EQ(problems(), (Problems{{"Projects/bomb.md", "not read: not valid UTF-8"}, bomb_keys}));
  std::filesystem::remove(root_ / "Projects/bomb.md");
  ASSERT_TRUE(sync_path(*cortex_, "Projects/bomb.md"));
  EXPECT_EQ(problems(), Problems{});
}

TEST_F(SyncTest, NotesUnderAnUnreadableFolderAreKept) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  write("Projects/p.md", "p");
  write("memory/a.md", "a");
  ASSERT_TRUE(sync(*cortex_));
  ASSERT_EQ(chmod((root_ / "Projects").c_str(), 0), 0);
  std::filesystem::remove(root_ / "memory/a.md");
  const auto files = index::note_files(*cortex_);
  EXPECT_EQ(files.unreadable_folders, (std::vector<std::string>{"Projects"}));
  ASSERT_TRUE(sync(*cortex_));
  chmod((root_ / "Projects").c_str(), 0755);
  EXPECT_EQ(paths(), (std::vector<std::string>{"Projects/p.md"}));
}

TEST_F(SyncTest, ABatchKeepsFullTextRowsInStepWithChunks) {
  // Two files claiming one id in one batch: the second takes the id, and with it the rows.
  write("memory/a.md", "---\nid: same\ntags: [t]\naliases: [Aye]\n---\n# A\n\nalpha words [[c]]\n\n# A2\n\nmore alpha\n");
  write("memory/b.md", "---\nid: same\n---\nbravo words\n");
  write("memory/c.md", "---\nid: c\n---\ncharlie words\n");
  const std::vector<std::string> batch = {"memory/a.md", "memory/b.md", "memory/c.md"};
  ASSERT_TRUE(index::index_files(index(), *cortex_, batch, {}, 0));
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts"), count("SELECT count(*) FROM chunks"));
  EXPECT_EQ(count("SELECT count(*) FROM chunks c JOIN chunks_fts f ON f.rowid = c.chunk_id AND f.text = c.text"),
            count("SELECT count(*) FROM chunks"));
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'alpha'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'bravo OR charlie'"), 2);
  // The replaced note's tags, aliases and links went with it, and no row points at a missing note.
  EXPECT_EQ(count("SELECT (SELECT count(*) FROM tags) + (SELECT count(*) FROM aliases) + (SELECT count(*) FROM links)"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM pragma_foreign_key_check"), 0);
  // Re-indexing a changed note in a later batch replaces its full-text rows as well.
  write("memory/c.md", "---\nid: c\n---\ndelta words\n");
  ASSERT_TRUE(index::index_files(index(), *cortex_, batch, {}, 0));
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'charlie'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'delta'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts"), count("SELECT count(*) FROM chunks"));
}

TEST_F(SyncTest, AFullSyncWritesTheFullTextIndexItsTokenizerWouldHave) {
  // The analysis threads make the words of the full-text rows; the index must hold exactly what
  // FTS5 makes of those rows itself, which its own check compares.
  write("memory/a.md", "---\ntags: [ops, Café]\n---\n# Running retries\n\nRunners ran; naïve résumé.\n\n## Steps\n\n"
                       "日本語 x86_64 v1.2.3\n");
  write("notes/b.md", "# " + std::string(1500, 't') + "\n\n" + std::string(4000, 'w') + " connected\n");
  write("c.md", "");
  ASSERT_TRUE(sync(*cortex_));
  EXPECT_TRUE(index().db().execute("INSERT INTO chunks_fts (chunks_fts) VALUES ('integrity-check')"));
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'run AND retry AND resume AND heading_path:cafe'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'connect'"), 1);
}

TEST_F(SyncTest, AFailedNoteInABatchKeepsALargePreviousVersionWhole) {
  // Replacing a note of some megabytes inside a batch journals more pages in the note's savepoint
  // than are kept in memory: the journal moves to a temporary file, and rolling the savepoint
  // back must still restore every page and leave the batch's transaction open.
  std::string big = "---\nid: n1\n---\n";
  for (int i = 0; i < 12000; ++i) big += "Paragraph " + std::to_string(i) + " " + std::string(480, 'w') + "\n\n";
  write("memory/n.md", big);
  const std::vector<std::string> batch = {"memory/n.md"};
  ASSERT_TRUE(index::index_files(index(), *cortex_, batch, {}, 0));
  const auto chunks = count("SELECT count(*) FROM chunks");
  const auto bytes = count("SELECT sum(length(text)) FROM chunks");
  ASSERT_TRUE(index().db().execute_script(
      "CREATE TRIGGER boom BEFORE INSERT ON tags WHEN NEW.tag = 'bad' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
  write("memory/n.md", "---\nid: n1\ntags: [bad]\n---\nsmall\n");
  ASSERT_TRUE(index::index_files(index(), *cortex_, batch, {}, 0));
  EXPECT_EQ(count("SELECT count(*) FROM chunks"), chunks);
  EXPECT_EQ(count("SELECT sum(length(text)) FROM chunks"), bytes);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'paragraph'"), chunks);
  EXPECT_EQ(count("SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'"), 0);
}

TEST_F(SyncTest, AFailedReplacementInABatchKeepsItsFullTextRows) {
  // A batch deletes the full-text rows of the notes it replaces before it writes any: a note
  // whose new version fails must get its previous rows back, tags in the heading column included.
  write("memory/n.md", "---\nid: n1\ntags: [one, two]\n---\n# Plan\n\nalpha words\n\n# Later\n\nbravo words\n");
  write("memory/m.md", "---\nid: m1\n---\ncharlie\n");
  const std::vector<std::string> batch = {"memory/n.md", "memory/m.md"};
  ASSERT_TRUE(index::index_files(index(), *cortex_, batch, {}, 0));
  auto rows_of_n = [&] {
    std::vector<std::string> rows;
    auto st = *index().db().prepare(
        "SELECT f.rowid || '|' || f.text || '|' || f.title || '|' || f.heading_path FROM chunks_fts f"
        " JOIN chunks c ON c.chunk_id = f.rowid WHERE c.note_id = 'n1' ORDER BY f.rowid");
    while (*st.step()) rows.push_back(*st.get<std::string>(0));
    return rows;
  };
  const auto before = rows_of_n();
  ASSERT_EQ(before.size(), 2u);
  EXPECT_TRUE(before[0].ends_with("|alpha words|Plan|Plan one two")) << before[0];
  ASSERT_TRUE(index().db().execute_script(
      "CREATE TRIGGER boom BEFORE INSERT ON tags WHEN NEW.tag = 'bad' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
  write("memory/n.md", "---\nid: n1\ntags: [bad]\n---\nsmall\n");
  write("memory/m.md", "---\nid: m1\n---\ndelta\n");
  ASSERT_TRUE(index::index_files(index(), *cortex_, batch, {}, 0));
  EXPECT_EQ(rows_of_n(), before);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'delta'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'charlie OR small'"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts"), count("SELECT count(*) FROM chunks"));
}

TEST_F(SyncTest, ANoteFailingAfterOthersInABatchLeavesTheOthersWhole) {
  // A batch writes its notes without a savepoint each, and a failing note sends it back to be
  // written again with them: the notes before the failing one must still get every row, the
  // terms first seen in them included, and the failing note keep its previous version.
  write("memory/a.md", "---\nid: a1\n---\n# Echo\n\nechoing foxtrot [[b]]\n");
  write("memory/b.md", "---\nid: b1\n---\ngolf words\n");
  const std::vector<std::string> batch = {"memory/a.md", "memory/b.md"};
  ASSERT_TRUE(index::index_files(index(), *cortex_, {batch.begin() + 1, batch.end()}, {}, 0));
  ASSERT_TRUE(index().db().execute_script(
      "CREATE TRIGGER boom BEFORE INSERT ON tags WHEN NEW.tag = 'bad' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
  write("memory/b.md", "---\nid: b1\ntags: [bad]\n---\nhotel\n");
  ASSERT_TRUE(index::index_files(index(), *cortex_, batch, {}, 0));
  EXPECT_EQ(paths(), (std::vector<std::string>{"memory/a.md", "memory/b.md"}));
  EXPECT_EQ(count("SELECT count(*) FROM terms WHERE term IN ('echo', 'foxtrot')"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM links WHERE from_id = 'a1'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'foxtrot'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'golf NOT hotel'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts"), count("SELECT count(*) FROM chunks"));
  // A later batch still writes the terms it brings.
  write("memory/c.md", "---\nid: c1\n---\nindia juliett\n");
  ASSERT_TRUE(index::index_files(index(), *cortex_, std::vector<std::string>{"memory/c.md"}, {}, 0));
  EXPECT_EQ(count("SELECT count(*) FROM terms WHERE term IN ('india', 'juliett')"), 2);
}

TEST_F(SyncTest, AColdSyncWritesTheTermsOfAllItsBatchesAtItsEnd) {
  // Enough notes for two batches; a failing note in the second sends it back to be written
  // again, which starts its terms anew: the first batch's terms must not be lost with them.
  const std::size_t notes = index::SYNC_BATCH + 100;
  for (std::size_t i = 0; i < notes; ++i) {
    const bool bad = i == notes - 10;
    write(fmt::format("memory/n{:04}.md", i), fmt::format("---\nid: n{}\n{}---\nword{}x\n", i, bad ? "tags: [bad]\n" : "", i));
  }
  ASSERT_TRUE(index().db().execute_script(
      "CREATE TRIGGER boom BEFORE INSERT ON tags WHEN NEW.tag = 'bad' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
  ASSERT_TRUE(sync(*cortex_));
  // They go in on another connection after the sync returned, before its log is copied.
  index().log_trim.reset();
  EXPECT_EQ(count("SELECT count(*) FROM notes"), static_cast<std::int64_t>(notes - 1));
  EXPECT_EQ(count("SELECT count(*) FROM terms WHERE term GLOB 'word*x'"), static_cast<std::int64_t>(notes - 1));
  EXPECT_EQ(count(fmt::format("SELECT count(*) FROM terms WHERE term = 'word{}x'", notes - 10)), 0);
  EXPECT_EQ(count("SELECT count(*) FROM meta WHERE key = 'terms_held'"), 0);
}

TEST_F(SyncTest, AColdSyncLeavesTheFullTextIndexInOneSegment) {
  // Enough notes for several batches, which leave segments of their own: merged into one at the end.
  const std::size_t notes = index::SYNC_BATCH + 3 * index::SYNC_FIRST_BATCH;
  for (std::size_t i = 0; i < notes; ++i) write(fmt::format("memory/n{:04}.md", i), fmt::format("# Note {}\n\ncommon word{}\n", i, i));
  ASSERT_TRUE(sync(*cortex_));
  index().log_trim.reset();
  // FTS5's structure record: a cookie, a version mark (of four bytes) or not, then the levels'
  // and the segments' counts, each one byte while below 128.
  auto st = index().db().prepare("SELECT block FROM chunks_fts_data WHERE id = 10");
  ASSERT_TRUE(st && *st->step());
  const auto block = *st->get<sqlite::Blob>(0);
  const auto* bytes = static_cast<const unsigned char*>(block.data);
  ASSERT_GE(block.size, 10u);
  const std::size_t at = bytes[4] == 0xFF && bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 1 ? 8 : 4;
  EXPECT_EQ(bytes[at + 1], 1) << "segments, in " << int(bytes[at]) << " levels";
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'common'"), static_cast<std::int64_t>(notes));
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'word7'"), 1);
}

TEST_F(SyncTest, AnIndexOpenedWithItsTermsStillHeldReadsThemFromItsNotes) {
  // As a process killed during its cold sync leaves it: notes written, their terms not yet.
  write("memory/a.md", "# Alpha\n\nquasar nebula\n");
  write("notes/b.md", "pulsar\n");
  ASSERT_TRUE(sync(*cortex_));
  index().log_trim.reset();  // what the sync left to do after it returned, its terms among it
  ASSERT_TRUE(index().db().execute_script("DELETE FROM terms; INSERT INTO meta (key, value) VALUES ('terms_held', '1');"));
  auto again = index::open_writable(root_ / ".quillvane" / "index.sqlite");
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(count("SELECT count(*) FROM terms WHERE term IN ('alpha', 'quasar', 'nebula', 'pulsar')"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM meta WHERE key = 'terms_held'"), 0);
}

TEST_F(SyncTest, AFullSyncPutsTheFullTextMergeSettingBack) {
  // A full sync writes its segments unmerged and puts FTS5's merge setting back before each
  // commit, also when a failing note sends its batch back to be written again.
  ASSERT_TRUE(index().db().execute("INSERT INTO chunks_fts (chunks_fts, rank) VALUES ('automerge', 8)"));
  ASSERT_TRUE(index().db().execute_script(
      "CREATE TRIGGER boom BEFORE INSERT ON tags WHEN NEW.tag = 'bad' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
  write("memory/a.md", "---\nid: a1\n---\nalpha words\n");
  write("memory/b.md", "---\nid: b1\ntags: [bad]\n---\nbravo\n");
  write("memory/c.md", "---\nid: c1\n---\ncharlie words\n");
  ASSERT_TRUE(sync(*cortex_));
  EXPECT_EQ(paths(), (std::vector<std::string>{"memory/a.md", "memory/c.md"}));
  EXPECT_EQ(count("SELECT v FROM chunks_fts_config WHERE k = 'automerge'"), 8);
  EXPECT_TRUE(index().db().execute("INSERT INTO chunks_fts (chunks_fts) VALUES ('integrity-check')"));
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'alpha OR charlie'"), 2);
}

TEST_F(SyncTest, TheKeywordIndexStaysInStepWithTheRowsItReadsItsTextsFrom) {
  // FTS5 removes a row's words as it reads them from the rows now: every road that changes a
  // note must remove them before the rows change, and never twice. Its own check compares the
  // index with what the rows give.
  namespace fs = std::filesystem;
  const auto in_step = [&] {
    EXPECT_TRUE(index().db().execute("INSERT INTO chunks_fts (chunks_fts) VALUES ('integrity-check')"));
    EXPECT_EQ(count("SELECT count(*) FROM chunks_fts"), count("SELECT count(*) FROM chunks"));
  };
  const auto found = [&](std::string_view query) {
    return count(fmt::format("SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH '{}'", query));
  };
  const std::vector<std::string> renamed{"memory/a.md", "memory/b.md"};
  const std::pair<const char*, std::function<void()>> roads[] = {
      {"a new note", [&] {
         write("memory/a.md", "---\ntags: [tone]\n---\n# A\n\nalpha words\n\n## Two\n\nmore alpha\n");
         ASSERT_TRUE(sync_path(*cortex_, "memory/a.md"));
         EXPECT_EQ(found("alpha AND heading_path:tone"), 2);
       }},
      {"its text, title and tags changed", [&] {
         write("memory/a.md", "---\ntitle: Other\ntags: [ttwo]\n---\nbravo words\n");
         ASSERT_TRUE(sync_path(*cortex_, "memory/a.md"));
         EXPECT_EQ(found("alpha OR tone"), 0);
         EXPECT_EQ(found("bravo AND title:other AND heading_path:ttwo"), 1);
       }},
      {"renamed", [&] {
         fs::rename(root_ / "memory/a.md", root_ / "memory/b.md");
         EXPECT_EQ(sync_paths(*cortex_, renamed).size(), 2u);
         EXPECT_EQ(found("bravo"), 1);
       }},
      {"two files claiming one id in a full sync", [&] {
         write("memory/c.md", "---\nid: twin\ntags: [tthree]\n---\ncharlie words\n");
         write("memory/d.md", "---\nid: twin\n---\ndelta words\n");
         ASSERT_TRUE(sync(*cortex_));
         EXPECT_EQ(found("charlie OR delta"), 1);
       }},
      {"changed and synced again", [&] {
         write("memory/b.md", "echo words\n");
         ASSERT_TRUE(sync(*cortex_));
         EXPECT_EQ(found("bravo"), 0);
         EXPECT_EQ(found("echo"), 1);
       }},
      {"removed", [&] {
         fs::remove(root_ / "memory/b.md");
         ASSERT_TRUE(sync_path(*cortex_, "memory/b.md"));
         EXPECT_EQ(found("echo"), 0);
       }},
  };
  for (const auto& [road, run] : roads) {
    SCOPED_TRACE(road);
    run();
    in_step();
  }
}

// What a sync leaves in an index: its rows, its full-text index and its indexes.
std::string index_summary(index::Index& idx) {
  // What a sync leaves to do after it returns (the indexes a cold sync left out, the copy of its
  // log) is part of what it leaves.
  idx.log_trim.reset();
  EXPECT_TRUE(idx.db().execute("INSERT INTO chunks_fts (chunks_fts) VALUES ('integrity-check')"));
  auto st = *idx.db().prepare(
      "SELECT (SELECT count(*) FROM notes) || '|' || (SELECT count(*) FROM chunks) || '|' ||"
      " (SELECT count(*) FROM links) || '|' || (SELECT count(*) FROM tags) || '|' ||"
      " (SELECT count(*) FROM chunks_fts WHERE chunks_fts MATCH 'body AND t3') || '|' ||"
      " (SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name))");
  EXPECT_TRUE(*st.step());
  return *st.get<std::string>(0);
}

TEST_F(SyncTest, AFullSyncWorksInTheLargerPageCacheAndLeavesTheServingOne) {
  // A sync that ends and one stopped midway both leave the cache searches use: the larger one
  // would keep a host that much larger for as long as it serves.
  write("memory/a.md", "---\nid: a1\n---\nalpha\n");
  index::Index* idx = index_ptr();
  const auto cache = [&] { return *index::pragma_number(idx->db(), "PRAGMA cache_size"); };
  std::vector<std::int64_t> during;
  for (const bool stop : {false, true}) {
    write("memory/b.md", fmt::format("---\nid: b1\n---\nbravo {}\n", stop));
    ASSERT_TRUE(sync(*cortex_, [&](std::size_t done, std::size_t) {
      if (done > 0) during.push_back(cache());  // the first call comes before the index is locked
      return !stop || done == 0;
    }));
    EXPECT_EQ(cache(), -index::SERVING_CACHE_KIB);
  }
  EXPECT_EQ(during, (std::vector<std::int64_t>{-index::SYNC_CACHE_KIB, -index::SYNC_CACHE_KIB}));
}

TEST_F(SyncTest, AColdSyncStoppedOrKilledMidwayLeavesAnIndexTheNextSyncCompletes) {
  // More notes than a batch and its smaller first one, with links and tags, and two files
  // claiming one id: a cold sync leaves its secondary indexes out until its end, and one replaced
  // note makes them early.
  const std::size_t notes = index::SYNC_BATCH + 2 * index::SYNC_FIRST_BATCH;
  for (std::size_t i = 0; i < notes; ++i) {
    write(fmt::format("notes/n{}.md", i), fmt::format("---\ntags: [t{}]\n---\n# N{}\n\nbody {} [[n{}]] [[x{}]]\n", i % 7, i, i, i + 1, i % 5));
  }
  write("memory/twin-a.md", "---\nid: twin\n---\nbody one\n");
  write("memory/twin-b.md", "---\nid: twin\n---\nbody two\n");
  const auto reference = [&] {
    auto idx = index::open_writable(dir_ / "reference.sqlite").value();
    auto cortex = Cortex::assemble({root_, own(std::make_unique<index::Index>(std::move(idx))), nullptr, {}});
    EXPECT_TRUE(sync(*cortex));
    return index_summary(*cortex->lock_index());
  }();

  // Stopped after its first batch: what it wrote has every index.
  ASSERT_TRUE(sync(*cortex_, [](std::size_t done, std::size_t total) { return done == 0 || done == total; }));
  const auto stopped = index_summary(index());
  EXPECT_LT(count("SELECT count(*) FROM notes"), static_cast<std::int64_t>(notes));
  EXPECT_EQ(stopped.substr(stopped.rfind('|')), reference.substr(reference.rfind('|')));

  // Killed before its end, it leaves them out; the next opening makes them, and the next sync
  // writes the rest.
  ASSERT_TRUE(index::drop_secondary_indexes(index().db()));
  auto reopened = index::open_writable(root_ / ".quillvane" / "index.sqlite").value();
  auto cortex = Cortex::assemble({root_, own(std::make_unique<index::Index>(std::move(reopened))), nullptr, {}});
  const auto opened = index_summary(*cortex->lock_index());
  EXPECT_EQ(opened.substr(opened.rfind('|')), reference.substr(reference.rfind('|')));
  ASSERT_TRUE(sync(*cortex));
  EXPECT_EQ(index_summary(*cortex->lock_index()), reference);
}

// The descriptor limit under which exactly `spare` more descriptors can be opened (new ones take
// the lowest free numbers, so gaps below the limit count as spare).
rlim_t limit_leaving(int spare) {
  std::vector<int> open;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) open.push_back(std::stoi(e.path().filename()));
  open.pop_back();  // the iterator's own, the highest at the time
  for (int limit = 0;; ++limit) {
    const auto below = std::count_if(open.begin(), open.end(), [&](int fd) { return fd < limit; });
    if (limit - below == spare) return static_cast<rlim_t>(limit);
  }
}

TEST_F(SyncTest, AWalkThatCannotOpenTheRootRemovesNothing) {
  write("Deep/1/2/3/p.md", "p");
  write("Deep/1/2/3/q.md", "q");
  write("memory/a.md", "a");
  ASSERT_TRUE(sync(*cortex_));
  std::filesystem::remove(root_ / "Deep/1/2/3/q.md");
  std::filesystem::remove(root_ / "memory/a.md");
  // With no descriptor to spare the walk cannot open the root folder (EMFILE), as it could not
  // open a folder it may not read.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = limit_leaving(0);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const auto files = index::note_files(*cortex_);
  const bool synced = static_cast<bool>(sync(*cortex_));
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(files.unreadable_folders, (std::vector<std::string>{""}));
  EXPECT_TRUE(files.paths.empty());
  ASSERT_TRUE(synced);
  // Every file looked gone, but nothing is removed.
  EXPECT_EQ(paths(), (std::vector<std::string>{"Deep/1/2/3/p.md", "Deep/1/2/3/q.md", "memory/a.md"}));
  ASSERT_TRUE(sync(*cortex_));
  EXPECT_EQ(paths(), (std::vector<std::string>{"Deep/1/2/3/p.md"}));
}

TEST(NoteFilesTest, UnreadFolders) {
  index::NoteFiles files;
  files.unreadable_folders = {"Projects/a"};
  EXPECT_TRUE(files.unread("Projects/a/x.md"));
  EXPECT_FALSE(files.unread("Projects/ab/x.md"));
  EXPECT_FALSE(files.unread("memory/x.md"));
  files.unreadable_folders = {""};
  EXPECT_TRUE(files.unread("memory/x.md"));
  files.unreadable_folders.clear();
  files.complete = false;
  EXPECT_TRUE(files.unread("memory/x.md"));
}

}  // namespace
}  // namespace qv
