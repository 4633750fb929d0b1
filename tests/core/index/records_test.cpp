/*
 * Checks how index rows become the records that callers see, and how some of the stored values are
 * derived. Small hand-written rows or literal SELECTs feed the readers, so each expected status,
 * score, order and text can be worked out by hand. The later tests cover review dates, the heading
 * text given to full-text search, and the link, recency and passage reads.
 */
#include "core/index/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/index/index.h"
#include "core/index/reads.h"
#include "core/index/writes.h"
#include "testing/temp_dir.h"

namespace qv::index {
namespace {

TEST(RecordsTest, EffectiveStatusAndWeights) {
  qv::testing::TempDir dir;
  auto index = std::move(*open_writable(dir / "index.sqlite"));
  // The review dates lie far in the past or future, so the results don't depend on the day the
  // test runs.
  ASSERT_TRUE(index.db().execute_script(R"(
    INSERT INTO notes (id, path, folder, title, stem_key, title_key, status, review_due, content_hash) VALUES
      ('f1', 'facts/1.md', 'facts', 'a', 'a', 'a', 'valid', '2000-01-01', 'h'),
      ('f2', 'facts/2.md', 'facts', 'b', 'b', 'b', 'valid', NULL, 'h'),
      ('f3', 'facts/3.md', 'facts', 'c', 'c', 'c', 'valid', '9999-01-01', 'h'),
      ('f4', 'facts/4.md', 'facts', 'd', 'd', 'd', 'retired', '2000-01-01', 'h'),
      ('d1', 'decisions/1.md', 'decisions', 'e', 'e', 'e', 'accepted', '2000-01-01', 'h'),
      ('m1', 'memory/1.md', 'Memory', 'f', 'f', 'f', NULL, NULL, 'h');
  )"));
  struct Case {
    const char* id;
    std::optional<std::string> status;
    double weight;
    Folder folder;
  };
  // Only f1 turns into needs-review: it is valid and its date has passed. f4 and d1 carry the same
  // past date but keep their own status, and f2 has no date to pass. The folder 'Memory' with a
  // capital reads as a user folder.
  const Case cases[] = {
      {"f1", "needs-review", 0.9, Folder::facts},  {"f2", "valid", 1.15, Folder::facts},
      {"f3", "valid", 1.15, Folder::facts},         {"f4", "retired", 0.6, Folder::facts},
      {"d1", "accepted", 1.15, Folder::decisions},  {"m1", std::nullopt, 1.0, Folder::user},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto rows = summaries(index.db(), "SELECT " + SUMMARY_COLUMNS + " FROM notes n WHERE n.id = ?1", c.id);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].status, c.status);
    EXPECT_EQ((*rows)[0].folder, c.folder);
    EXPECT_DOUBLE_EQ(status_weight(c.status), c.weight);
  }
  EXPECT_DOUBLE_EQ(status_weight("proposed"), 0.9);
  // Status names match by exact case; one that isn't known gets the neutral weight.
  EXPECT_DOUBLE_EQ(status_weight("Valid"), 1.0);
}

TEST(RecordsTest, HitReadersAndJson) {
  auto db = std::move(*sqlite::Connection::open(":memory:", sqlite::OpenMode::read_write_create));
  // The reader takes its columns by position, so this literal row must keep their order. The last
  // value is a rank where lower is better, as FTS5 gives it, and becomes a positive keyword score.
  auto st = *db.prepare("SELECT 'd1', 'decisions/1.md', 'D', 'decisions', 'accepted', 'H', 7, -2.0");
  ASSERT_TRUE(*st.step());
  auto hit = keyword_hit_from_row(st);
  ASSERT_TRUE(hit);
  EXPECT_DOUBLE_EQ(hit->breakdown.keyword, 2.0);
  // The keyword score times the weight of an accepted note: 2.0 * 1.15.
  EXPECT_DOUBLE_EQ(hit->score, 2.3);
  EXPECT_DOUBLE_EQ(hit->breakdown.boost, 1.15);
  EXPECT_EQ(hit->relevance, 0);
  // Quoted later, from the chunk named.
  EXPECT_EQ(hit->quote_chunk, 7);
  hit->snippet = "snip";
  // ordered_json keeps the order of insertion, so the dump pins the order of the keys too. The
  // chunk number stays out of it.
  nlohmann::ordered_json j = *hit;
  EXPECT_EQ(j.dump(),
            R"({"note_id":"d1","path":"decisions/1.md","title":"D","folder":"decisions","status":"accepted",)"
            R"("heading_path":"H","snippet":"snip","score":2.3,"relevance":0.0,)"
            R"("breakdown":{"keyword":2.0,"semantic":0.0,"boost":1.15}})");
  // NULLs in the last columns still give usable strings: the snippet is empty and the heading path
  // falls back to the title.
  auto listing = *db.prepare("SELECT 'm', 'memory/m.md', 'M', 'memory', NULL, NULL");
  ASSERT_TRUE(*listing.step());
  auto l = listing_hit_from_row(listing);
  EXPECT_EQ(l->snippet, "");
  EXPECT_EQ(l->heading_path, "M");
  EXPECT_EQ(l->relevance, 1.0);
}

TEST(RecordsTest, BestHitPerNote) {
  auto hit = [](const char* id, double score) {
    SearchHit h;
    h.note_id = id;
    h.score = score;
    return h;
  };
  auto out = best_hit_per_note({hit("A", 0.5), hit("B", 0.7), hit("A", 0.9)});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].note_id, "A");
  EXPECT_EQ(out[0].score, 0.9);
  // Equal scores must still leave one hit; keeping every hit that matches the best score would
  // return two.
  auto same = best_hit_per_note({hit("A", 0.5), hit("A", 0.5)});
  EXPECT_EQ(same.size(), 1u);
}

TEST(WritesTest, ReviewDates) {
  struct Case {
    std::optional<std::string> verified, created, every;
    std::optional<std::string> due;
  };
  // Without an interval the date is 180 days on: 2025-03-01 gives 2025-08-28. Months clamp to the
  // last day, so 2024-01-31 plus one month is the leap day. Spaces and a plus sign pass; long unit
  // names, capitals, minus signs and a missing number give no date. 4294967296 doesn't fit 32
  // bits, while 4294967295 does but puts the year out of range.
  const Case cases[] = {
      {"2025-03-01T10:00:00Z", std::nullopt, std::nullopt, "2025-08-28"},
      {std::nullopt, "2024-01-31", "1m", "2024-02-29"},
      {std::nullopt, "2024-01-31", "1y", "2025-01-31"},
      {std::nullopt, "2024-01-31", "2w", "2024-02-14"},
      {std::nullopt, "2024-01-31", " 3 d ", "2024-02-03"},
      {std::nullopt, "2024-01-31", "+2d", "2024-02-02"},
      {std::nullopt, "2024-01-31", "6 months", std::nullopt},
      {std::nullopt, "2024-01-31", "3D", std::nullopt},
      {std::nullopt, "2024-01-31", "-5d", std::nullopt},
      {std::nullopt, "2024-01-31", "d", std::nullopt},
      {std::nullopt, "2024-01-31", "4294967296d", std::nullopt},
      {std::nullopt, "2024-01-31", "4294967295y", std::nullopt},
      {"2024-1-5", std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, "1d", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.every.value_or("-") + " " + c.created.value_or(c.verified.value_or("-")));
    NoteMeta m;
    m.verified = c.verified;
    m.created = c.created;
    m.review_every = c.every;
    EXPECT_EQ(review_due(m), c.due);
  }
  const std::string tags[] = {"a", "b"};
  EXPECT_EQ(fts_heading("Setup \u203a Build", tags), "Setup \u203a Build a b");
  // The separating space stays even when there is no heading before it.
  EXPECT_EQ(fts_heading("", tags), " a b");
  EXPECT_EQ(fts_heading("Plan", {}), "Plan");
  // Tags join while they fit: 1000 tags of three bytes and a space take 4000 bytes, the next
  // one would pass the limit.
  std::vector<std::string> many;
  // Every tag has three digits, so each adds four bytes with its space. The result ends after 1024
  // whole tags, 1 + 4096 bytes with the "H", and its last tag is many[1023], which is 100 + 123 =
  // 223.
  for (int i = 0; i < 1100; ++i) many.push_back(std::to_string(100 + i % 900));
  const std::string heading = fts_heading("H", many);
  EXPECT_EQ(heading.size(), 1 + 4 * 1024u);
  EXPECT_TRUE(heading.ends_with(" " + many[1023]));
}

TEST(ReadsTest, ListsLeaveOutSelfLinksDuplicatesAndAssets) {
  qv::testing::TempDir dir;
  auto index = std::move(*open_writable(dir / "index.sqlite"));
  // Note a links to itself, to b twice (once by each key) and to c in assets, which links back.
  ASSERT_TRUE(index.db().execute_script(R"(
    INSERT INTO notes (id, path, folder, title, stem_key, title_key, updated, created, content_hash) VALUES
      ('a', 'memory/a.md', 'memory', 'A', 'a', 'alpha', '2025-01-02', NULL, 'h'),
      ('b', 'memory/b.md', 'memory', 'B', 'b', 'bravo', NULL, '2025-01-03', 'h'),
      ('c', 'assets/c.md', 'assets', 'C', 'c', 'c', '2025-01-09', NULL, 'h'),
      ('d', 'Projects/d.md', 'user', 'D', 'd', 'd', NULL, NULL, 'h');
    INSERT INTO links (from_id, target, target_key) VALUES
      ('a', 'a', 'a'), ('a', 'b', 'b'), ('a', 'Bravo', 'bravo'), ('a', 'c', 'c'), ('c', 'a', 'a');
    INSERT INTO chunks (note_id, heading_path, text, position) VALUES
      ('a', 'A', '  one  ', 0), ('a', 'A', 'two', 1), ('a', 'a', 'other', 2);
  )"));
  auto ids = [](const std::vector<NoteSummary>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.id);
    return out;
  };
  EXPECT_EQ(ids(*outgoing(index, "a")), (std::vector<std::string>{"b"}));
  // The only links to a come from a itself and from an asset, and neither counts.
  EXPECT_TRUE(backlinks(index, "a")->empty());
  EXPECT_EQ(ids(*backlinks(index, "b")), (std::vector<std::string>{"a"}));
  // A note without an updated date is ordered by its created date, which puts b before a; d has
  // neither and comes last. c would be first by date but is in assets.
  EXPECT_EQ(ids(*recent(index, std::nullopt, 500)), (std::vector<std::string>{"b", "a", "d"}));
  // A limit of zero is raised to one.
  EXPECT_EQ(recent(index, std::nullopt, 0)->size(), 1u);
  EXPECT_EQ(ids(*recent(index, Folder::user, 5)), (std::vector<std::string>{"d"}));
  auto p = passage(index, "a", "A", 100);
  ASSERT_TRUE(p && *p);
  // Chunks under the same heading are trimmed and joined by a blank line in order of position. The
  // heading 'a' differs in case, so its chunk stays out.
  EXPECT_EQ((*p)->text, "one\n\ntwo");
  // Five characters reach just past the blank line; the trailing breaks are dropped before the
  // ellipsis.
  EXPECT_EQ((*passage(index, "a", "A", 5))->text, "one\u2026");
  // A heading without chunks is no error: the call succeeds and holds an empty optional.
  EXPECT_FALSE(*passage(index, "c", "A", 100));
}

}  // namespace
}  // namespace qv::index
