/*
 * Reads a small cortex of one memory, one user note, one fact and one asset, first through an open
 * cortex and then from its folder path alone. SetUp writes the files and syncs them, so the tests
 * start from a filled index. They check how references resolve, which links are reported, what the
 * lists return and how a missing or newer index is handled.
 */
#include "core/ops/reading.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/index/cortex_fixture.h"
#include "core/index/sync.h"

namespace qv {
namespace {

class ReadingTest : public index::testing::CortexFixture {
 protected:
  void SetUp() override {
    // This note links to itself and to Notes, which links back twice, so the link tests can tell
    // skipped self-links and merged duplicates apart.
    write("memory/Plan.md", "---\nid: m1\ncreated: 2026-01-02T00:00:00Z\ntags: [launch]\n---\n\n# Plan\n\nSee [[Notes]] and [[Plan]].\n");
    write("Notes.md", "---\nid: u1\n---\n\n# Notes\n\nBack to [[Plan]] and [[Plan]].\n");
    // A check dated 2020 is long past, which makes this fact due for review.
    write("facts/0001 Old.md", "---\nid: f1\nstatus: valid\nverified: 2020-01-01\n---\n\n# Old\n\nclaim\n");
    write("assets/readme.md", "# Readme\n");
    ASSERT_TRUE(sync(*cortex_)) << "sync";
  }
};

TEST_F(ReadingTest, ReadNoteByIdPathOrTitleGivesOneView) {
  auto by_id = read_note(*cortex_, Actor::agent("a"), "m1");
  ASSERT_TRUE(by_id) << by_id.error().message();
  // Id, path and bare title must all lead to the same note.
  for (auto ref : {"memory/Plan.md", "Plan"}) {
    auto other = read_note(*cortex_, Actor::agent("a"), ref);
    ASSERT_TRUE(other) << ref;
    EXPECT_EQ(other->summary, by_id->summary) << ref;
  }
  EXPECT_TRUE(by_id->writable);
  EXPECT_EQ(by_id->tags, std::vector<std::string>{"launch"});
  // A self-link is no backlink; a note linked twice by another is listed once.
  ASSERT_EQ(by_id->backlinks.size(), 1u);
  EXPECT_EQ(by_id->backlinks[0].id, "u1");
  // The link from Plan to itself is left out here as well.
  ASSERT_EQ(by_id->outgoing.size(), 1u);
  EXPECT_EQ(by_id->outgoing[0].id, "u1");
  EXPECT_TRUE(by_id->content.starts_with("---\nid: m1\n"));

  // Writable depends on who asks: the person may change u1 but not the agents' m1.
  EXPECT_FALSE(read_note(*cortex_, Actor::human(), "m1")->writable);
  EXPECT_TRUE(read_note(*cortex_, Actor::human(), "u1")->writable);

  // An ordered_json keeps insertion order; the plain json type sorts its keys and would hide a
  // change in their order.
  nlohmann::ordered_json j = *by_id;
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"summary", "content", "writable", "tags", "backlinks", "outgoing"}));
}

TEST_F(ReadingTest, MissingNotesAndAssets) {
  auto missing = read_note(*cortex_, Actor::human(), "nothing here");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "note not found: nothing here");

  // Markdown under assets/ is never a note to readers.
  EXPECT_FALSE(read_note(*cortex_, Actor::human(), "assets/readme.md"));
  // Finding nothing is not an error here: the star unwraps a successful result whose value is
  // empty, whereas read_note fails.
  EXPECT_FALSE(*find_note(*cortex_, "assets/readme.md"));
  EXPECT_FALSE(*find_note(*cortex_, "nothing here"));
  EXPECT_EQ((*find_note(*cortex_, "Notes"))->id, "u1");
}

TEST_F(ReadingTest, ListsAndStatus) {
  // A limit of 0 still returns one note.
  EXPECT_EQ(recent(*cortex_, std::nullopt, 0)->size(), 1u);
  EXPECT_EQ(recent(*cortex_, Folder::memory, 1000)->size(), 1u);
  auto due = facts_due(*cortex_);
  ASSERT_TRUE(due);
  ASSERT_EQ(due->size(), 1u);
  EXPECT_EQ((*due)[0].id, "f1");

  auto status = embedding_status(*cortex_);
  ASSERT_TRUE(status);
  // Without a model nothing is embedded, but the total still counts what could be.
  EXPECT_FALSE(status->model);
  EXPECT_EQ(status->embedded, 0u);
  EXPECT_GT(status->total, 0u);
  EXPECT_FALSE(*lease_holder(*cortex_));
}

TEST_F(ReadingTest, CortexSummaryWithoutEngine) {
  auto summary = core::cortex_summary(root_);
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_TRUE(summary->indexed);
  EXPECT_EQ(summary->memories, 1u);
  EXPECT_EQ(summary->notes, 1u);
  EXPECT_EQ(summary->facts, 1u);
  EXPECT_EQ(summary->facts_due, 1u);

  // A folder without an index gives a successful, empty summary.
  auto empty = core::cortex_summary(dir_ / "empty");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->indexed);
  EXPECT_EQ(empty->notes, 0u);
  EXPECT_FALSE(empty->updated);
  // This tests the result, not the value inside: asking about such a folder succeeds.
  EXPECT_TRUE(core::has_index(dir_ / "empty"));
}

TEST_F(ReadingTest, NewerIndexIsRefusedWithoutAnEngine) {
  // Raising SQLite's user_version makes the index look as if a newer program had written it, which
  // must be reported as an error, not as "no index".
  ASSERT_TRUE(index().db().execute("PRAGMA user_version = 8"));
  auto has = core::has_index(root_);
  ASSERT_FALSE(has);
  EXPECT_EQ(has.error().kind(), CoreError::Kind::IndexTooNew);
}

}  // namespace
}  // namespace qv
