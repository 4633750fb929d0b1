/*
 * Checks what index_note() writes for a note and what it leaves alone. The tests index notes from
 * text, without files on disk, and read the result through the lookup functions or by plain SQL.
 * File stamps are written by hand after indexing, since several tests turn on whether a stamp
 * outlives the next write of its note. The results cover skipping, rollback, the rules of each
 * folder and two notes that claim one id.
 */
#include "core/index/indexing.h"

#include <gtest/gtest.h>

#include "core/index/lookups.h"
#include "core/index/reads.h"
#include "core/index/records.h"
#include "core/index/writes.h"
#include "core/index/cortex_fixture.h"

namespace qv::index {
namespace {

using IndexingTest = testing::CortexFixture;

TEST_F(IndexingTest, UnchangedTextIsSkippedAndItsStampSurvives) {
  const std::string text = "---\nid: n1\ntags: [a, b]\n---\n# Plan\n\nShip it.\n";
  ASSERT_TRUE(*index_note(index(), "memory/plan.md", text));
  ASSERT_EQ(*write_file_stamp(index(), "memory/plan.md", 5, 6), 1);
  // The value tells whether anything was written: true for new or changed text, false when the
  // same text comes again.
  EXPECT_FALSE(*index_note(index(), "memory/plan.md", text));
  EXPECT_EQ(file_stamps(index())->count("memory/plan.md"), 1u);
  // The full-text heading column carries the tags after the heading path.
  EXPECT_EQ(count("SELECT count(*) FROM chunks_fts WHERE heading_path LIKE '% a b'"),
            count("SELECT count(*) FROM chunks"));
}

TEST_F(IndexingTest, AFailureHalfwayKeepsThePreviousVersionWhole) {
  ASSERT_TRUE(*index_note(index(), "memory/n.md", "---\nid: n1\n---\nfirst version\n"));
  ASSERT_EQ(*write_file_stamp(index(), "memory/n.md", 1, 2), 1);
  // The trigger lets the tag "ok" in and fails on "bad", so the error comes when part of the new
  // version is already written.
  ASSERT_TRUE(index().db().execute_script(
      "CREATE TRIGGER boom BEFORE INSERT ON tags WHEN NEW.tag = 'bad' BEGIN SELECT RAISE(ABORT, 'boom'); END;"));
  auto failed = index_note(index(), "memory/n.md", "---\nid: n1\ntags: [ok, bad]\n---\n# Two\n\nsecond\n");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "index error: boom");
  auto st = *index().db().prepare("SELECT c.text FROM chunks c");
  ASSERT_TRUE(*st.step());
  EXPECT_EQ(*st.get<std::string>(0), "first version");
  // The first version had no tags, so zero shows that "ok" was undone too.
  EXPECT_EQ(count("SELECT count(*) FROM tags"), 0);
  EXPECT_EQ(file_stamps(index())->count("memory/n.md"), 1u);
  EXPECT_TRUE(index().db().autocommit());
}

// A note without an id gets one made from its path, and one in decisions/ without a status counts
// as accepted. A fact is due 180 days after its verified day, the time left aside: 2025-03-01
// gives 2025-08-28. A note in memory/ gets no due date even with both review fields set.
TEST_F(IndexingTest, RowsFollowTheFolderRules) {
  ASSERT_TRUE(*index_note(index(), "decisions/0001-x.md", "# X\n"));
  ASSERT_TRUE(*index_note(index(), "facts/f.md", "---\nid: f\nverified: 2025-03-01T10:00:00Z\n---\nclaim\n"));
  ASSERT_TRUE(*index_note(index(), "memory/m.md",
                          "---\nid: m\nverified: 2025-03-01\nreview_every: 1d\n---\nbody\n"));
  auto d = *note_summary(index(), "decisions/0001-x.md");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->id, path_note_id("decisions/0001-x.md"));
  EXPECT_EQ(d->id.size(), 22u);
  EXPECT_EQ(d->status, "accepted");
  EXPECT_EQ(d->folder, Folder::decisions);
  // note_summary() takes an id as well as a path.
  auto f = *note_summary(index(), "f");
  EXPECT_EQ(f->review_due, "2025-08-28");
  EXPECT_EQ(f->status, "needs-review");  // 2025-08-28 lies in the past
  auto m = *note_summary(index(), "m");
  EXPECT_EQ(m->review_due, std::nullopt);
  EXPECT_EQ(m->status, std::nullopt);
}

TEST_F(IndexingTest, TwoFilesWithOneIdTakeItFromEachOther) {
  ASSERT_TRUE(*index_note(index(), "memory/a.md", "---\nid: same\n---\na\n"));
  ASSERT_EQ(*write_file_stamp(index(), "memory/a.md", 1, 1), 1);
  // An id belongs to one note at a time, so the second file takes over the row and a.md is no
  // longer listed.
  ASSERT_TRUE(*index_note(index(), "memory/b.md", "---\nid: same\n---\nb\n"));
  EXPECT_EQ(*all_paths(index()), (std::vector<std::string>{"memory/b.md"}));
  // a's stamp stays but no longer matches a note, so the next full sync reads a again.
  EXPECT_EQ(count("SELECT count(*) FROM file_stamps WHERE path = 'memory/a.md'"), 1);
  EXPECT_EQ(file_stamps(index())->count("memory/a.md"), 0u);
}

TEST_F(IndexingTest, TagFiltersAgreeOnLetterCaseBeyondAscii) {
  // SQLite's built-in lower() changes ASCII letters only and would leave the "Ü" as it is, so the
  // query below depends on the connection having its own.
  ASSERT_TRUE(*index_note(index(), "memory/u.md", "---\nid: u\ntags: [Übung]\n---\ntext\n"));
  EXPECT_EQ(count("SELECT count(*) FROM notes n WHERE EXISTS (SELECT 1 FROM tags t WHERE t.note_id = n.id AND "
                  "lower(t.tag) = 'übung')"),
            1);
}

}  // namespace
}  // namespace qv::index
