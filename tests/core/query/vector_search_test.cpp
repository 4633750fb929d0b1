/*
 * Checks the ranking of notes by the vectors of their chunks. Most tests add notes, give the
 * chunks plane vectors of a chosen cosine to the query, and call a helper that starts a
 * VectorScan, collects its hits and quotes them. Small cases have scores worked out by hand, while
 * the larger ones compare the scan with a plain calculation over the same numbers. What the index
 * keeps between scans is tested by repeating a scan after writes, a rollback or a change of
 * filter.
 */
#include "core/query/vector_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/query/search_fixture.h"

namespace qv::index {
namespace {

using qv::testing::SearchIndex;

// A unit vector in the plane whose dot product with (1, 0) is exactly `c`.
std::vector<float> at(float c) { return {c, std::sqrt(1 - c * c)}; }

class VectorSearchTest : public ::testing::Test {
 protected:
  // The condition is SQL over the notes under the alias `n`. The default also names ?3 and ?4,
  // which this filter leaves null. An error at either step is recorded as a failure and gives an
  // empty list, so tests that expect no hits still tell "nothing found" from "failed".
  std::vector<SearchHit> hits(std::string condition = "(n.folder != 'assets') AND ?3 IS NULL AND ?4 IS NULL",
                              std::size_t limit = 50, std::vector<float> query = {1, 0}) {
    SearchFilter filter;
    filter.condition = std::move(condition);
    auto scan = VectorScan::start(db_.index(), filter, query, limit);
    EXPECT_TRUE(scan) << scan.error().message();
    if (!scan) return {};
    auto got = scan->hits(db_.index());
    EXPECT_TRUE(got) << got.error().message();
    if (!got) return {};
    // Quoted as a search quotes the hits it returns.
    EXPECT_TRUE(quote_hits(db_.index(), *got));
    return *got;
  }

  SearchIndex db_;
};

TEST_F(VectorSearchTest, BlendsEachChunkWithItsNote) {
  // Two headings make two chunks, so `a` holds two ids in text order.
  const auto a = db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "# one\nfirst\n# two\nsecond"});
  const auto b = db_.add({.id = "B", .path = "memory/b.md", .title = "B", .body = "third"});
  db_.set_vector(a[0], at(0.9f));
  db_.set_vector(a[1], at(0.5f));
  db_.set_vector(b[0], at(0.6f));
  const auto got = hits();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].note_id, "A");
  EXPECT_EQ(got[0].heading_path, "A › one");
  EXPECT_EQ(got[0].snippet, "first");
  // A's mean is 0.7, so its best chunk scores 0.7 * 0.7 + 0.3 * 0.9 = 0.76. B's only chunk equals
  // its own mean and stays at 0.6.
  EXPECT_NEAR(got[0].score, 0.76, 1e-6);
  // The three raw similarities have mean 0.6667 and maximum 0.9, and (0.76 - 0.6667) / (0.9 -
  // 0.6667) = 0.4. B lies below the mean, so its relevance is 0 and not negative.
  EXPECT_NEAR(got[0].relevance, 0.4, 1e-6);
  EXPECT_NEAR(got[0].breakdown.semantic, 0.76, 1e-6);
  EXPECT_EQ(got[0].breakdown.keyword, 0.0);
  EXPECT_EQ(got[1].note_id, "B");
  EXPECT_NEAR(got[1].score, 0.6, 1e-6);
  EXPECT_NEAR(got[1].relevance, 0.0, 1e-6);
}

TEST_F(VectorSearchTest, ASingleChunkIsFullyRelevant) {
  const auto a = db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "x"});
  db_.set_vector(a[0], at(0.3f));
  const auto got = hits();
  ASSERT_EQ(got.size(), 1u);
  // With one chunk the mean equals the maximum and leaves no spread to divide by. The result is
  // full relevance, even at a similarity of only 0.3.
  EXPECT_EQ(got[0].relevance, 1.0);
}

TEST_F(VectorSearchTest, ExcludedNotesDoNotMoveTheStatistics) {
  const auto a = db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "x"});
  const auto b = db_.add({.id = "B", .path = "memory/b.md", .title = "B", .body = "y"});
  const auto c = db_.add({.id = "C", .path = "notes/c.md", .title = "C", .body = "z", .folder = "user"});
  db_.set_vector(a[0], at(0.9f));
  db_.set_vector(b[0], at(0.5f));
  db_.set_vector(c[0], at(0.99f));
  // Leaves out C, the closest note. If it still counted, the mean would rise to about 0.797 and
  // A's relevance would drop to about 0.53.
  const auto got = hits("n.folder = 'memory' AND ?3 IS NULL AND ?4 IS NULL");
  ASSERT_EQ(got.size(), 2u);
  // mean 0.7, spread 0.2: A sits at the top, B at the bottom.
  EXPECT_NEAR(got[0].relevance, 1.0, 1e-6);
  EXPECT_NEAR(got[1].relevance, 0.0, 1e-6);
}

TEST_F(VectorSearchTest, LimitSelectsTheBestChunks) {
  for (int i = 0; i < 10; ++i) {
    const auto ids = db_.add({.id = fmt::format("n{}", i), .path = fmt::format("memory/{}.md", i), .title = "N",
                              .body = "x"});
    // Similarities rise from 0.5 to 0.95 with i, so the best three are the last ones written and
    // cannot be found by taking the first rows.
    db_.set_vector(ids[0], at(0.5f + 0.05f * static_cast<float>(i)));
  }
  const auto got = hits("(n.folder != 'assets') AND ?3 IS NULL AND ?4 IS NULL", 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].note_id, "n9");
  EXPECT_EQ(got[1].note_id, "n8");
  EXPECT_EQ(got[2].note_id, "n7");
}

TEST_F(VectorSearchTest, AnotherDimensionGivesNothingAndKeepsTheCache) {
  const auto a = db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "x"});
  // Three dimensions stored against a query of two: the scan must return nothing, without an
  // error.
  db_.set_vector(a[0], {1, 0, 0});
  EXPECT_TRUE(hits().empty());
  // The loaded vectors stay in place after the mismatch, and a query of the right dimension then
  // finds the note.
  EXPECT_TRUE(db_.index().vector_cache);
  EXPECT_EQ(hits("(n.folder != 'assets') AND ?3 IS NULL AND ?4 IS NULL", 50, {1, 0, 0}).size(), 1u);
}

TEST_F(VectorSearchTest, NoStoredVectorsGiveNothing) {
  db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "x"});
  EXPECT_TRUE(hits().empty());
}

TEST_F(VectorSearchTest, TheNotesAFilterAllowsFollowEveryWrite) {
  const auto a = db_.add({.id = "A", .path = "memory/a.md", .title = "A", .body = "x"});
  const auto b = db_.add({.id = "B", .path = "memory/b.md", .title = "B", .body = "y"});
  db_.set_vector(a[0], at(0.9f));
  db_.set_vector(b[0], at(0.6f));
  auto found = [&] {
    std::vector<std::string> ids;
    // COALESCE is needed because a comparison with NULL is not true in SQL, so notes without a
    // status would be left out.
    for (const auto& hit : hits("COALESCE(n.status, '') != 'retired' AND ?3 IS NULL AND ?4 IS NULL"))
      ids.push_back(hit.note_id);
    return ids;
  };
  const std::vector<std::string> both{"A", "B"}, only_a{"A"};
  auto& db = db_.index().db();
  EXPECT_EQ(found(), both);
  // The repeat can be answered from what the first scan kept, and must give the same notes.
  EXPECT_EQ(found(), both);

  ASSERT_TRUE(db.execute("UPDATE notes SET status = 'retired' WHERE id = 'B'"));
  EXPECT_EQ(found(), only_a) << "a write through this connection";

  // A write made here is not a change of the first connection, so that connection has to detect it
  // in the database file.
  auto other = open_writable(db_.dir() / "index.sqlite");
  ASSERT_TRUE(other) << other.error().message();
  ASSERT_TRUE(other->db().execute("UPDATE notes SET status = NULL WHERE id = 'B'"));
  EXPECT_EQ(found(), both) << "a write through another connection";

  // Read inside a write transaction, the notes must not outlive its rollback.
  ASSERT_TRUE(db.execute("BEGIN IMMEDIATE"));
  ASSERT_TRUE(db.execute("UPDATE notes SET status = 'retired' WHERE id = 'B'"));
  // The scan sees the uncommitted status because it reads through the connection that wrote it.
  EXPECT_EQ(found(), only_a);
  ASSERT_TRUE(db.execute("ROLLBACK"));
  EXPECT_EQ(found(), both) << "after the rollback";
}

TEST_F(VectorSearchTest, EachNoteKeepsItsBestChunkWhateverOrderTheyComeIn) {
  // Notes of four chunks whose similarities fall in no order, under status weights above and
  // below 1; one note gets two more chunks after all the others, so the matrix holds them last.
  constexpr int notes = 30;
  // The seed is fixed, and the expected ranking is computed from the same draws, so the test does
  // not depend on which numbers a standard library produces.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> cosine(-0.9f, 0.99f);
  const std::optional<std::string> statuses[] = {std::nullopt, "valid", "proposed"};
  struct Note {
    std::string id;
    double weight;
    std::vector<std::pair<float, std::string>> chunks;  // similarity, heading path
  };
  std::vector<Note> written;
  // Records the similarity and writes the matching vector together, so the reference data and the
  // index cannot drift apart.
  auto add_chunk = [&](Note& note, std::int64_t chunk, std::string heading) {
    note.chunks.emplace_back(cosine(rng), std::move(heading));
    db_.set_vector(chunk, at(note.chunks.back().first));
  };
  for (int i = 0; i < notes; ++i) {
    const std::string id = fmt::format("n{}", i);
    const auto& status = statuses[i % 3];
    const auto ids = db_.add({.id = id, .path = fmt::format("memory/{}.md", id), .title = id,
                              .body = "# h0\na\n# h1\nb\n# h2\nc\n# h3\nd", .status = status});
    // The reference is used only within this pass, since adding the next note may move the
    // vector's elements. A note without a status weighs 1.
    Note& note = written.emplace_back(Note{id, status ? status_weight(*status) : 1.0, {}});
    for (std::size_t c = 0; c < ids.size(); ++c) add_chunk(note, ids[c], fmt::format("{} › h{}", id, c));
  }
  for (int extra = 4; extra < 6; ++extra) {
    const std::string heading = fmt::format("n7 › h{}", extra);
    ASSERT_TRUE(db_.index().db().execute(
        "INSERT INTO chunks (note_id, heading_path, text, position) VALUES ('n7', ?1, 'e', ?2)", heading, extra));
    // The row id is taken right after the insert, before `set_vector` writes anything.
    add_chunk(written[7], db_.index().db().last_insert_rowid(), heading);
  }

  // What the scan must find: per note its chunk of the highest similarity, blended with the
  // note's mean and weighed by its status, among the `limit` best blended chunks.
  auto expected = [&](std::size_t limit) {
    // Points into `written`, which no longer changes once the expected hits are computed.
    struct Chunk {
      float blended;
      const Note* note;
      const std::string* heading;
    };
    std::vector<Chunk> all;
    for (const Note& note : written) {
      double sum = 0;
      for (const auto& [sim, heading] : note.chunks) sum += sim;
      const double mean = sum / static_cast<double>(note.chunks.size());
      for (const auto& [sim, heading] : note.chunks)
        all.push_back({static_cast<float>(mean * 0.7 + sim * (1 - 0.7)), &note, &heading});
    }
    std::sort(all.begin(), all.end(), [](const Chunk& a, const Chunk& b) { return a.blended > b.blended; });
    // The limit counts chunks and is applied before they are grouped by note, so a limit of 3 can
    // yield fewer than three notes.
    all.resize(limit);
    std::vector<std::pair<double, std::string>> best;  // weighted score, heading path
    for (const Note& note : written) {
      const Chunk* top = nullptr;
      for (const Chunk& c : all)
        if (c.note == &note && (!top || c.blended > top->blended)) top = &c;
      // The status weight comes after the cut: it can reorder the notes that remain but cannot
      // bring a chunk back.
      if (top) best.emplace_back(note.weight * top->blended, *top->heading);
    }
    std::sort(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return best;
  };
  // 30 * 4 + 2 = 122 is every chunk, so the first limit cuts nothing, and `resize` never has to
  // add entries. The smaller limits leave notes with only some of their chunks, or with none.
  for (const std::size_t limit : {std::size_t{notes * 4 + 2}, std::size_t{25}, std::size_t{3}}) {
    const auto want = expected(limit);
    const auto got = hits("(n.folder != 'assets') AND ?3 IS NULL AND ?4 IS NULL", limit);
    ASSERT_EQ(got.size(), want.size()) << "limit " << limit;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].heading_path, want[i].second) << "limit " << limit << ", hit " << i;
      EXPECT_NEAR(got[i].score, want[i].first, 1e-6) << "limit " << limit << ", hit " << i;
    }
  }
}

TEST_F(VectorSearchTest, ALargeMatrixScoredInPartsRanksAsOneScan) {
  // Enough rows for the scan to be split among threads, with notes left out by the filter spread
  // over every part; each note has one chunk, so its blended similarity keeps its order.
  constexpr std::size_t rows = 4600, dim = 1024;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(-1, 1);
  // Neither the query nor the stored vectors are scaled to length 1, so the similarities below are
  // plain dot products and can exceed 1.
  const std::vector<float> query = [&] {
    std::vector<float> q(dim);
    for (float& x : q) x = unit(rng);
    return q;
  }();
  std::vector<std::pair<float, std::string>> want, want_assets;
  // One transaction around all the inserts avoids a commit for each statement.
  ASSERT_TRUE(db_.index().db().execute("BEGIN"));
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string id = fmt::format("n{}", i);
    // Every seventh note goes to the assets folder, 657 of the 4600, so both filters leave far
    // more than the 40 hits asked for.
    const bool asset = i % 7 == 3;
    const auto chunk = db_.add({.id = id, .path = fmt::format("{}/{}.md", asset ? "assets" : "memory", id), .title = id,
                                .body = "x", .folder = asset ? "assets" : "memory"});
    std::vector<float> v(dim);
    for (float& x : v) x = unit(rng);
    db_.set_vector(chunk[0], v);
    (asset ? want_assets : want).emplace_back(dot(query, v), id);
  }
  ASSERT_TRUE(db_.index().db().execute("COMMIT"));
  // Takes the list by value because it sorts it. The size check leaves the lambda on a mismatch,
  // before the loop could compare ranks that are not there.
  const auto expect_best = [&](const std::string& condition, std::vector<std::pair<float, std::string>> best) {
    std::sort(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    const auto got = hits(condition, 40, query);
    ASSERT_EQ(got.size(), 40u);
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].note_id, best[i].second) << i;
      EXPECT_NEAR(got[i].breakdown.semantic, best[i].first, 1e-5) << i;
    }
  };
  // The first scan scores every row; the next, with the notes the filter allows kept, only theirs.
  // A filter of other notes scores every row again, then only those notes' rows.
  const std::pair<const char*, const std::vector<std::pair<float, std::string>>*> filters[] = {
      {"(n.folder != 'assets') AND ?3 IS NULL AND ?4 IS NULL", &want},
      {"(n.folder = 'assets') AND ?3 IS NULL AND ?4 IS NULL", &want_assets}};
  for (const auto& [condition, best] : filters) {
    SCOPED_TRACE(condition);
    // The second pass has to repeat the ranking of the first, although it scores fewer rows.
    for (int again = 0; again < 2; ++again) expect_best(condition, *best);
  }
  // In a hybrid search the scan's threads run while the keyword search reads the index.
  SearchFilter filter;
  filter.condition = "(n.folder != 'assets') AND ?3 IS NULL AND ?4 IS NULL";
  // Every body is "x", so the keyword side matches all the allowed notes alike and the vectors
  // have to decide the first place.
  filter.text = filter.query.query = "x";
  const auto fused = hybrid_search(db_.index(), filter, query, {});
  ASSERT_TRUE(fused) << fused.error().message();
  ASSERT_FALSE(fused->empty());
  // Pairs compare by similarity first, so the maximum is the note with the largest dot product
  // outside the assets folder.
  EXPECT_EQ(fused->front().note_id, std::ranges::max(want).second);
}

}  // namespace
}  // namespace qv::index
