#include "core/query/best_chunks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "core/index/records.h"
#include "core/query/chunk_notes.h"
#include "core/query/search_fixture.h"

namespace qv::index {
namespace {

using qv::testing::NoteRow;
using qv::testing::SearchIndex;

// FTS5's own ranking of every match (of the rows that may rank, when given), cut to `count`:
// what best_chunks must give.
std::vector<RankedChunk> fts5_order(Index& index, const std::string& query, std::size_t count, RankedRows ranked = {}) {
  auto st = index.db().prepare(
      "SELECT rowid, rank FROM chunks_fts WHERE chunks_fts MATCH ?1 AND rank MATCH 'counted_bm25(1.0, 3.0, 1.5)' "
      "ORDER BY rank");
  EXPECT_TRUE(st);
  EXPECT_TRUE(st->bind(query));
  std::vector<RankedChunk> rows;
  while (rows.size() < count && st->step().value_or(false)) {
    const RankedChunk row{*st->get<std::int64_t>(0), *st->get<double>(1)};
    const auto in = [&](const std::vector<std::int64_t>* ids) { return std::ranges::binary_search(*ids, row.chunk_id); };
    if ((!ranked.only || in(ranked.only)) && !(ranked.except && in(ranked.except))) rows.push_back(row);
  }
  return rows;
}

// A chunk's snippet as the query finds its hits again, and as quoted_snippet() makes it from the
// hits best_chunks kept; both with a window of `tokens`.
std::string found_snippet(Index& index, const std::string& query, std::int64_t chunk, int tokens) {
  auto st = index.db().prepare(
      "SELECT bounded_snippet(chunks_fts, 0, '[', ']', '…', ?3) FROM chunks_fts WHERE chunks_fts MATCH ?1 AND rowid = ?2");
  EXPECT_TRUE(st && st->bind(query, chunk, static_cast<std::int64_t>(tokens)));
  return st && st->step().value_or(false) ? st->get<std::string>(0).value_or("?") : "none";
}

std::string kept_snippet(Index& index, const QuotedHits& hits, std::int64_t chunk, int tokens) {
  auto st = index.db().prepare("SELECT quoted_snippet(chunks_fts, ?1, 0, '[', ']', '…', ?3) FROM chunks_fts WHERE rowid = ?2");
  EXPECT_TRUE(st && st->bind_pointer(1, const_cast<QuotedHits*>(&hits), QUOTED_HITS));
  EXPECT_TRUE(st->bind_one(2, chunk) && st->bind_one(3, static_cast<std::int64_t>(tokens)));
  return st->step().value_or(false) ? st->get<std::string>(0).value_or("?") : "none";
}

// Every pass split into parts, whatever its size: on a fixture this small, none would be.
constexpr PassSplit SPLIT_ALWAYS{.rows_per_part = 1, .parts = 4};

void expect_fts5s_best(Index& index, const std::string& query, std::size_t count, std::size_t matches,
                       const PassSplit& split = {}, RankedRows ranked = {}) {
  SCOPED_TRACE(fmt::format("{} / {} in up to {} parts{}{}", query, count, split.rows_per_part == 1 ? split.parts : 1,
                           ranked.only ? " among some" : "", ranked.except ? " but some" : ""));
  const auto best = best_chunks(index, query, count, split, ranked);
  ASSERT_TRUE(best) << best.error().message();
  const auto want = fts5_order(index, query, count, ranked);
  ASSERT_EQ(best->chunks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(best->chunks[i].chunk_id, want[i].chunk_id) << i;
    EXPECT_EQ(best->chunks[i].rank, want[i].rank) << i;  // the same double, bit for bit
    // The hits kept with the chunk quote it as the query's own hits do, byte for byte.
    ASSERT_TRUE(best->chunks[i].hits) << i;
    for (const int tokens : {3, 16}) {
      EXPECT_EQ(kept_snippet(index, *best->chunks[i].hits, want[i].chunk_id, tokens),
                found_snippet(index, query, want[i].chunk_id, tokens))
          << i;
    }
  }
  EXPECT_EQ(best->every_match, matches <= count);
}

TEST(BestChunks, AreFts5sBestInFts5sOrder) {
  SearchIndex db;
  // Random texts of a few words, so that many chunks share a word; every fifth note repeated
  // word for word, so that equal ranks are common and their order (by rowid) is tested; titles
  // with the words, which weigh three times as much; a rare word in every thirteenth.
  std::mt19937 rng(7);
  const char* words[] = {"cache", "queue", "retry", "alpha", "beta", "gamma", "delta", "deploy", "the", "of"};
  std::string last;
  for (int i = 0; i < 400; ++i) {
    std::string body;
    const int length = 1 + static_cast<int>(rng() % 40);
    for (int w = 0; w < length; ++w) body += std::string(words[rng() % 10]) + (rng() % 9 ? " " : ". ");
    if (i % 5 == 4) body = last;
    if (i % 13 == 0) body += " zephyr deploy";
    last = body;
    const std::string title = i % 7 == 0 ? std::string(words[rng() % 10]) + " notes" : "Note";
    db.add({.id = fmt::format("n{}", i), .path = fmt::format("memory/n{}.md", i), .title = title, .body = body});
  }
  const char* queries[] = {R"("cache")", R"("the")", R"("queue" OR "retry")", R"("alpha" OR "beta" OR "gamma" OR "delta")",
                           R"("notes")", R"("cache queue")", R"("nowhere")", R"(NEAR("alpha" "gamma", 3))",
                           // A rare word beside common ones, so that rows with only the common
                           // ones stop mattering; a word twice, and a phrase of two.
                           R"("zephyr" OR "cache" OR "the" OR "of")", R"("zephyr" OR "queue" OR "zephyr")",
                           R"("retry" OR "zephyr deploy" OR "notes")",
                           // A title pasted as a query: common words repeated around a rare one.
                           R"("the" OR "cache" OR "the" OR "zephyr" OR "of" OR "the" OR "cache" OR "zephyr deploy")",
                           // Every word: the pass passes over the commonest only once enough
                           // of their rows are at stake to pay for a restart.
                           R"("zephyr" OR "cache" OR "queue" OR "retry" OR "alpha" OR "beta" OR "gamma" OR "delta" OR "deploy" OR "the" OR "of")"};
  // Some chunks only, as a filter keeps them: every seventh, and a run of the last ones. Or all
  // but some, as of notes already ranked: every third, and a run of the first ones.
  std::vector<std::int64_t> among, but;
  for (std::int64_t chunk = 1; chunk <= 400; ++chunk) {
    if (chunk % 7 == 3 || chunk > 380) among.push_back(chunk);
    if (chunk % 3 == 1 || chunk < 30) but.push_back(chunk);
  }
  for (const char* query : queries) {
    const std::size_t matches = fts5_order(db.index(), query, 100000).size();
    for (const std::size_t count : {std::size_t{1}, std::size_t{3}, std::size_t{17}, std::size_t{100}, matches,
                                    matches + 1}) {
      if (count == 0) continue;
      expect_fts5s_best(db.index(), query, count, matches);
      expect_fts5s_best(db.index(), query, count, matches, SPLIT_ALWAYS);
    }
    for (const RankedRows ranked : {RankedRows{.only = &among}, RankedRows{.except = &but},
                                    RankedRows{.only = &among, .except = &but}}) {
      const std::size_t kept = fts5_order(db.index(), query, 100000, ranked).size();
      for (const std::size_t count : {std::size_t{1}, std::size_t{5}, kept, kept + 1}) {
        if (count == 0) continue;
        expect_fts5s_best(db.index(), query, count, kept, {}, ranked);
        expect_fts5s_best(db.index(), query, count, kept, SPLIT_ALWAYS, ranked);
      }
    }
  }
}

TEST(BestChunks, AreFts5sBestWhenTheRareWordsRowsAreRankedFirst) {
  // Forty rows that tie, each holding a rare word and a common one at its last tokens, so that the
  // best the hits allow is the rank itself; hundreds more with the common word only. The first
  // row is one of the forty, so that the rows passed over are never seen.
  SearchIndex db;
  for (int i = 0; i < 640; ++i) {
    const bool rare = i % 16 == 0;
    db.add({.id = fmt::format("n{}", i), .path = fmt::format("memory/n{}.md", i), .title = rare ? "zephyr" : "Note",
            .body = rare ? "common zephyr" : fmt::format("common words {}", i % 3 ? "here" : "and more")});
  }
  for (const char* query : {R"("zephyr" OR "common")", R"("common" OR "words" OR "zephyr")"}) {
    const std::size_t matches = fts5_order(db.index(), query, 100000).size();
    for (const std::size_t count : {std::size_t{14}, std::size_t{20}, std::size_t{39}, std::size_t{40}}) {
      expect_fts5s_best(db.index(), query, count, matches);
      expect_fts5s_best(db.index(), query, count, matches, SPLIT_ALWAYS);
    }
  }
  // Half the rare rows and a fifth of the others, or all but half the rare rows: the rank to beat
  // is of the rows that may rank.
  std::vector<std::int64_t> among, but;
  for (std::int64_t chunk = 1; chunk <= 640; ++chunk) {
    if (chunk % 32 == 1 || chunk % 5 == 0) among.push_back(chunk);
    if (chunk % 32 == 1) but.push_back(chunk);
  }
  for (const char* query : {R"("zephyr" OR "common")", R"("common" OR "words" OR "zephyr")"}) {
    for (const RankedRows ranked : {RankedRows{.only = &among}, RankedRows{.except = &but}}) {
      const std::size_t kept = fts5_order(db.index(), query, 100000, ranked).size();
      for (const std::size_t count : {std::size_t{7}, std::size_t{14}, std::size_t{20}}) {
        expect_fts5s_best(db.index(), query, count, kept, {}, ranked);
        expect_fts5s_best(db.index(), query, count, kept, SPLIT_ALWAYS, ranked);
      }
    }
  }
}

TEST(BestChunks, AreFts5sBestWhenTheRowsRankedFirstTieWithEarlierOnes) {
  // Two rare words as common as each other, in rows that all tie, their hits at their last tokens
  // (so that the best the hits allow is the rank itself): those of the word ranked first come
  // after the other's, which must still win the ties by their lower rowids.
  SearchIndex db;
  for (int i = 0; i < 1280; ++i) {
    const char* rare = i < 640 ? "zephyr" : "quasar";
    const bool tie = i % 16 == 0;
    db.add({.id = fmt::format("n{}", i), .path = fmt::format("memory/n{}.md", i), .title = tie ? rare : "Note",
            .body = tie ? fmt::format("common {}", rare) : std::string("common words here")});
  }
  for (const char* query : {R"("zephyr" OR "quasar" OR "common")", R"("common" OR "zephyr" OR "words" OR "quasar")"}) {
    const std::size_t matches = fts5_order(db.index(), query, 100000).size();
    for (const std::size_t count : {std::size_t{1}, std::size_t{20}, std::size_t{40}, std::size_t{41}, std::size_t{60}}) {
      expect_fts5s_best(db.index(), query, count, matches);
      expect_fts5s_best(db.index(), query, count, matches, SPLIT_ALWAYS);
    }
  }
}

TEST(BestChunks, AreFts5sBestWhenTheRarestWordsShareTheirRows) {
  // Two rare words in the same ten rows, one of them twice in the query, and a third in thirty:
  // the rows holding the two rarest are fewer than asked, however their counts add up, and the
  // rank to beat comes from the rows of all three.
  SearchIndex db;
  for (int i = 0; i < 480; ++i) {
    std::string body = fmt::format("common words {}", i % 3 ? "here" : "and more");
    if (i % 16 == 0) body += i < 160 ? " quasar nebula pulsar" : " pulsar";
    db.add({.id = fmt::format("n{}", i), .path = fmt::format("memory/n{}.md", i), .title = "Note", .body = body});
  }
  const std::string query = R"("quasar" OR "common" OR "nebula" OR "quasar" OR "pulsar")";
  const std::size_t matches = fts5_order(db.index(), query, 100000).size();
  for (const std::size_t count : {std::size_t{12}, std::size_t{15}, std::size_t{25}}) {
    expect_fts5s_best(db.index(), query, count, matches);
    expect_fts5s_best(db.index(), query, count, matches, SPLIT_ALWAYS);
  }
}

TEST(BestChunks, ASplitPassReadsTheSearchsOwnStateOfTheIndex) {
  SearchIndex db;
  for (int i = 0; i < 200; ++i) {
    db.add({.id = fmt::format("n{}", i), .path = fmt::format("memory/n{}.md", i), .title = "Note",
            .body = fmt::format("cache notes {}", i % 7 ? "here" : "cache cache")});
  }
  const std::string query = R"("cache" OR "notes")";
  const std::size_t matches = fts5_order(db.index(), query, 100000).size();
  const auto holds_new_row = [&](std::size_t count) {
    const auto best = best_chunks(db.index(), query, count, SPLIT_ALWAYS);
    EXPECT_TRUE(best);
    return best && std::ranges::any_of(best->chunks, [](const RankedChunk& c) { return c.chunk_id == 1000; });
  };
  // The search's read transaction has begun when another connection adds a matching row: the
  // parts read on other connections must not see it.
  auto snapshot = Transaction::begin(db.index(), Transaction::Mode::deferred);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(fts5_order(db.index(), query, 100000).size(), matches);
  auto other = sqlite::Connection::open(db.dir() / "index.sqlite", sqlite::OpenMode::read_write);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute("INSERT INTO chunks_fts (rowid, text, title, heading_path) VALUES (1000, ?1, 'cache', '')",
                             std::string("cache cache cache notes")));
  for (const std::size_t count : {std::size_t{10}, matches}) expect_fts5s_best(db.index(), query, count, matches, SPLIT_ALWAYS);
  EXPECT_FALSE(holds_new_row(matches + 1));
  ASSERT_TRUE(snapshot->commit());
  // Once the search reads the new state, so do its parts.
  for (const std::size_t count : {std::size_t{10}, matches + 1}) {
    expect_fts5s_best(db.index(), query, count, matches + 1, SPLIT_ALWAYS);
  }
  EXPECT_TRUE(holds_new_row(matches + 1));
}

// The rows holding each phrase are counted once per state of the index and kept for the
// searches after: any write, on this connection or another, has them counted again, and a query
// that shares some phrases with an earlier one counts only the others. A count kept too long
// would change a phrase's IDF and so the ranks, which are checked bit for bit against FTS5's:
// each phrase here is in fewer than half the rows, where its IDF follows its count.
TEST(BestChunks, PhraseCountsFollowEveryWrite) {
  SearchIndex db;
  for (int i = 0; i < 60; ++i) {
    db.add({.id = fmt::format("n{}", i), .path = fmt::format("memory/n{}.md", i), .title = "Note",
            .body = fmt::format("{} {} {} word", i % 4 ? "store" : "cache", i % 3 == 0 ? "here" : i % 3 == 1 ? "there" : "where",
                                i % 5 ? "" : "notes cache")});
  }
  auto other = sqlite::Connection::open(db.dir() / "index.sqlite", sqlite::OpenMode::read_write);
  ASSERT_TRUE(other);
  std::int64_t next_row = 1000;
  const auto add_row = [&](sqlite::Connection& to, const std::string& text) {
    ASSERT_TRUE(to.execute("INSERT INTO chunks_fts (rowid, text, title, heading_path) VALUES (?1, ?2, 'Note', '')",
                           next_row++, text));
  };
  struct Step {
    std::string query;
    std::string write;  // before the search: "other", "own" or none
  };
  const Step steps[] = {
      {R"("cache" OR "notes")", ""},        // counted
      {R"("cache" OR "notes")", ""},        // taken as kept
      {R"("cache" OR "here")", ""},         // one kept, one counted
      {R"("cache" OR "here")", "other"},    // another connection's write
      {R"("there" OR "here")", "own"},      // this connection's own
      {R"("notes" OR "cache" OR "there")", ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.query + " after " + (step.write.empty() ? "no write" : step.write));
    if (step.write == "other") add_row(*other, "cache cache here");
    if (step.write == "own") add_row(db.index().db(), "there here here");
    auto snapshot = Transaction::begin(db.index(), Transaction::Mode::deferred);
    ASSERT_TRUE(snapshot);
    const std::size_t matches = fts5_order(db.index(), step.query, 100000).size();
    for (const std::size_t count : {std::size_t{3}, matches}) expect_fts5s_best(db.index(), step.query, count, matches);
    ASSERT_TRUE(snapshot->commit());
  }
}

// The default filter with a status filter: assets and retired notes turned away.
constexpr char KEPT_NOTES[] =
    "(n.folder != 'assets') AND (n.status IS NULL OR n.status NOT IN ('retired', 'superseded', 'deprecated')) "
    "AND ?3 IS NULL AND ?4 IS NULL";

struct FirstNote {
  std::string id;
  std::int64_t chunk = 0;
  double score = 0;
  bool operator==(const FirstNote&) const = default;
};

// A chunk's note and its status weight, when KEPT_NOTES keeps it.
std::optional<std::pair<std::string, double>> kept_note(Index& index, std::int64_t chunk) {
  auto st = index.db().prepare(fmt::format(
      "SELECT n.id, {} FROM chunks c JOIN notes n ON n.id = c.note_id WHERE c.chunk_id = ?1 AND {}", EFFECTIVE_STATUS,
      KEPT_NOTES));
  EXPECT_TRUE(st && st->bind(chunk, std::nullopt, std::nullopt, std::nullopt));
  const auto row = st ? st->step() : Result<bool>(false);
  EXPECT_TRUE(row) << row.error().message();
  if (!row || !*row) return std::nullopt;
  return std::pair{*st->get<std::string>(0), status_weight(*st->get<std::optional<std::string>>(1))};
}

// The first `notes` notes of `chunks` (best first) as a search ranks them: each by its first
// chunk, scored its score times its status weight, the best first and equal scores in order.
std::vector<FirstNote> first_notes(Index& index, const std::vector<RankedChunk>& chunks, std::size_t notes) {
  std::vector<FirstNote> first;
  for (const RankedChunk& chunk : chunks) {
    const auto note = kept_note(index, chunk.chunk_id);
    if (!note || std::ranges::find(first, note->first, &FirstNote::id) != first.end()) continue;
    first.push_back({note->first, chunk.chunk_id, -chunk.rank * note->second});
  }
  std::ranges::stable_sort(first, std::ranges::greater{}, &FirstNote::score);
  if (first.size() > notes) first.resize(notes);
  return first;
}

TEST(BestChunks, WithANoteQuotaKeepTheChunksThatDecideTheFirstNotes) {
  // Notes of one to five sections of random words; valid facts, whose weight can lift a note
  // whose best chunk ranks after others; proposed notes, weighed less; retired notes and assets,
  // which the filter turns away; a rare word in every thirteenth, for passes seeded by its rows;
  // another in every section of three long notes, whose rows seed a pass with too few notes.
  SearchIndex db;
  std::mt19937 rng(11);
  const char* words[] = {"cache", "queue", "retry", "alpha", "beta", "gamma", "delta", "deploy", "the", "of"};
  const auto add_note = [&](int i) {
    std::string body;
    const int sections = i % 100 == 7 ? 12 : 1 + static_cast<int>(rng() % 5);
    for (int c = 0; c < sections; ++c) {
      body += fmt::format("# h{}\n", c);
      const int length = 1 + static_cast<int>(rng() % 30);
      for (int w = 0; w < length; ++w) body += std::string(words[rng() % 10]) + " ";
      if (i % 13 == 0 && c == 0) body += "zephyr";
      if (i % 100 == 7) body += "quasar";
      body += "\n";
    }
    NoteRow note{.id = fmt::format("n{:03}", i), .path = fmt::format("memory/n{}.md", i), .title = "Note", .body = body};
    if (i % 11 == 0) note.folder = "facts", note.status = "valid";
    if (i % 17 == 0) note.status = "proposed";
    if (i % 23 == 0) note.status = "retired";
    if (i % 29 == 0) note.folder = "assets";
    db.add(note);
  };
  for (int i = 0; i < 300; ++i) add_note(i);
  const char* queries[] = {R"("cache")", R"("the")", R"("queue" OR "retry")", R"("zephyr" OR "cache" OR "the" OR "of")",
                           R"("the" OR "cache" OR "the" OR "zephyr" OR "of" OR "deploy")", R"("quasar" OR "the" OR "cache")",
                           R"("nowhere")"};
  const auto expect_first_notes = [&] {
    auto notes = chunk_notes(db.index(), KEPT_NOTES);
    ASSERT_TRUE(notes) << notes.error().message();
    for (const char* query : queries) {
      // FTS5's own order of the chunks the filter keeps.
      std::vector<RankedChunk> kept;
      for (RankedChunk& chunk : fts5_order(db.index(), query, 100000)) {
        if (kept_note(db.index(), chunk.chunk_id)) kept.push_back(std::move(chunk));
      }
      for (const std::size_t count : {std::size_t{5}, std::size_t{50}}) {
        std::vector<RankedChunk> all = kept;
        if (all.size() > count) all.resize(count);
        for (const std::size_t wanted : {std::size_t{1}, std::size_t{3}, std::size_t{10}}) {
          const NoteQuota quota{wanted, [] { return Result<double>(1.15); }, notes->get()};
          for (const PassSplit& split : {PassSplit{}, SPLIT_ALWAYS}) {
            SCOPED_TRACE(fmt::format("{}: {} notes of {} chunks in up to {} parts", query, wanted, count,
                                     split.rows_per_part == 1 ? split.parts : 1));
            const auto best = best_chunks(db.index(), query, count, split, {}, &quota);
            ASSERT_TRUE(best) << best.error().message();
            // The best chunks the filter keeps, in FTS5's order, with their hits.
            ASSERT_LE(best->chunks.size(), all.size());
            for (std::size_t i = 0; i < best->chunks.size(); ++i) {
              EXPECT_EQ(best->chunks[i].chunk_id, all[i].chunk_id) << i;
              EXPECT_EQ(best->chunks[i].rank, all[i].rank) << i;
              EXPECT_TRUE(best->chunks[i].hits) << i;
            }
            EXPECT_EQ(first_notes(db.index(), best->chunks, wanted), first_notes(db.index(), all, wanted));
          }
        }
      }
    }
  };
  expect_first_notes();
  // Notes added, and a status changed, after the table of chunks' notes was kept.
  for (int i = 300; i < 320; ++i) add_note(i);
  ASSERT_TRUE(db.index().db().execute("UPDATE notes SET status = 'valid', folder = 'facts' WHERE id = 'n001'"));
  expect_first_notes();
}

}  // namespace
}  // namespace qv::index
