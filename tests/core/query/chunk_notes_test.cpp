/*
 * Checks weight_ceiling() against a real index filled with small sets of notes. A table of note
 * sets gives the expected ceiling for each, run with and without the notes_status index. A second
 * test keeps one index open and changes statuses between calls, so that an answer kept from before
 * a write would show.
 */
#include "core/query/chunk_notes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/query/search_fixture.h"

namespace qv::index {
namespace {

using qv::testing::NoteRow;
using qv::testing::SearchIndex;

// The columns the cases vary, filled by position: folder, status, review date.
struct Stored {
  std::string folder;
  std::optional<std::string> status;
  std::optional<std::string> review_due;
};

// Ids follow the position in `notes`, from n0 on, and the updates in FollowsEveryWrite rely on
// that. A second call on the same index would repeat them.
void add_notes(SearchIndex& db, const std::vector<Stored>& notes) {
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Stored& n = notes[i];
    db.add(NoteRow{.id = fmt::format("n{}", i), .path = fmt::format("{}/n{}.md", n.folder, i), .title = "t",
                   .body = "b", .folder = n.folder, .status = n.status, .review_due = n.review_due});
  }
}

TEST(WeightCeiling, IsTheLargestStatusWeightOfAnyNoteAsASearchWeighsIt) {
  // More statuses than the index is walked for, the heaviest last in its order.
  std::vector<Stored> many;
  // A status of its own weighs 1.0, so a walk that stopped before "valid" would give 1.0, not
  // 1.15.
  for (int i = 0; i < 40; ++i) many.push_back({"memory", fmt::format("a{:02}", i), std::nullopt});
  many.push_back({"memory", "valid", std::nullopt});
  // The review dates lie far in the past or future, so that the day of the run doesn't matter.
  const struct {
    const char* name;
    std::vector<Stored> notes;
    double ceiling;
  } cases[] = {
      {"no notes", {}, 0.0},
      {"no status", {{"memory", std::nullopt, std::nullopt}}, 1.0},
      {"proposed and retired", {{"decisions", "proposed", std::nullopt}, {"memory", "retired", std::nullopt}}, 0.9},
      {"retired alone", {{"memory", "retired", std::nullopt}, {"memory", "superseded", std::nullopt}}, 0.6},
      {"a valid fact overdue for review weighs as one that needs it",
       {{"facts", "valid", "2000-01-01"}, {"memory", "retired", std::nullopt}},
       0.9},
      {"one valid fact in time", {{"facts", "valid", "2000-01-01"}, {"facts", "valid", "2999-01-01"}}, 1.15},
      {"only facts lapse", {{"memory", "valid", "2000-01-01"}}, 1.15},
      {"an accepted decision", {{"memory", "retired", std::nullopt}, {"decisions", "accepted", std::nullopt}}, 1.15},
      {"retired notes and one without a status",
       {{"memory", "retired", std::nullopt}, {"memory", "retired", std::nullopt}, {"memory", std::nullopt, std::nullopt}},
       1.0},
      {"many statuses", many, 1.15},
      {"statuses of its own weigh as none", {{"memory", "draft", std::nullopt}, {"memory", "retired", std::nullopt}}, 1.0},
  };
  for (const auto& c : cases) {
    for (const bool indexed : {true, false}) {
      SCOPED_TRACE(fmt::format("{}{}", c.name, indexed ? "" : ", before the status index is made"));
      // A new index each time: ids start again at n0, and a dropped index doesn't carry over to
      // the next run.
      SearchIndex db;
      if (!indexed) {
        ASSERT_TRUE(db.index().db().execute("DROP INDEX notes_status"));
      }
      add_notes(db, c.notes);
      const auto ceiling = weight_ceiling(db.index());
      ASSERT_TRUE(ceiling) << ceiling.error().message();
      EXPECT_EQ(*ceiling, c.ceiling);
    }
  }
}

TEST(WeightCeiling, FollowsEveryWrite) {
  SearchIndex db;
  add_notes(db, {{"decisions", "accepted", std::nullopt}, {"memory", "proposed", std::nullopt}});
  // An error becomes -1, which equals no expected weight. This first call also comes before any
  // update, so the later ones must notice the change.
  ASSERT_EQ(weight_ceiling(db.index()).value_or(-1), 1.15);
  ASSERT_TRUE(db.index().db().execute("UPDATE notes SET status = 'retired' WHERE id = 'n0'"));
  // With n0 retired (0.6), the proposed n1 is the heaviest.
  EXPECT_EQ(weight_ceiling(db.index()).value_or(-1), 0.9);
  // Committed by another connection.
  auto other = open_writable(db.dir() / "index.sqlite");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->db().execute("UPDATE notes SET status = NULL WHERE id = 'n1'"));
  // Without a status n1 weighs 1.0, so the ceiling must rise again as well as fall.
  EXPECT_EQ(weight_ceiling(db.index()).value_or(-1), 1.0);
}

}  // namespace
}  // namespace qv::index
