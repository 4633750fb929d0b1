/*
 * Records decisions in a temporary cortex, then supersedes and deprecates them, and compares the
 * Markdown on disk with literal text. The calls return a summary, whose path leads to the file and
 * whose generated id is spliced into the expected frontmatter. The fixture fixes the clock, so
 * dates can be written out as constants. Refusals are matched by message or by error kind, and the
 * last test runs two text helpers without a cortex.
 */
#include "core/ops/ops_decision.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/ulid.h"
#include "core/index/cortex_fixture.h"
#include "core/index/lookups.h"
#include "core/index/sync.h"

namespace qv {
namespace {

class Decisions : public index::testing::CortexFixture {
 protected:
  // Plain dates depend on the local zone, so it is fixed here, and tzset makes the C library pick
  // it up. In a zone ten hours behind UTC, 09:30Z on 1 March would still be 28 February.
  Decisions() { ::setenv("TZ", "UTC", 1), ::tzset(); }
  testing_hooks::ScopedClock clock_{1740821400};  // 2025-03-01T09:30:00Z
  testing_hooks::ScopedUlids ulids_;
  Actor agent_ = Actor::agent("claude");

  std::string read(std::string_view rel) { return dir_.read(std::filesystem::path("cortex") / rel); }
  NewDecision sample(std::string title) {
    // The padding around the context is deliberate: the stored text must hold "Why." without it.
    // Alternatives and supersedes keep their defaults.
    return {.title = std::move(title), .context = " Why. ", .decision = "What.", .consequences = "Then."};
  }
};

TEST_F(Decisions, RecordsTheFirstDecision) {
  auto s = record_decision(*cortex_, agent_, sample("Use SQLite for the index"));
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->path, "decisions/0001 Use SQLite for the index.md");
  EXPECT_EQ(s->title, "0001 Use SQLite for the index");
  EXPECT_EQ(s->status, "accepted");
  // Comparing the whole file pins the key order, the blank lines and the absence of an
  // Alternatives heading when none were given.
  EXPECT_EQ(read(s->path), "---\nid: " + s->id +
                               "\nstatus: accepted\ndate: 2025-03-01\ncreated: 2025-03-01T09:30:00Z\n"
                               "updated: 2025-03-01T09:30:00Z\nsource: agent:claude\n---\n\n"
                               "# 0001 Use SQLite for the index\n\n## Context\n\nWhy.\n\n## Decision\n\nWhat.\n\n"
                               "## Consequences\n\nThen.\n");
}

TEST_F(Decisions, SupersedesAnOlderDecision) {
  auto first = record_decision(*cortex_, agent_, sample("One two three four five six seven eight"));
  ASSERT_TRUE(first);
  // The eight-word title is cut to six words after the number. The link text checked below uses
  // this shortened name as well.
  EXPECT_EQ(first->path, "decisions/0001 One two three four five six.md");
  std::string before = read(first->path);
  NewDecision next = sample("Replace it");
  // Blank alternatives count as none, so no heading may appear for them.
  next.alternatives = "  ";
  next.supersedes = first->path;
  auto second = record_decision(*cortex_, agent_, next);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->path, "decisions/0002 Replace it.md");
  std::string text = read(second->path);
  // The older decision was named by its path, yet the frontmatter stores its id, as the last key
  // before the closing fence.
  EXPECT_NE(text.find("source: agent:claude\nsupersedes: " + first->id + "\n---\n"), std::string::npos);
  EXPECT_EQ(text.find("Alternatives"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nSupersedes [[0001 One two three four five six]].\n"));
  // The expected text is the old file with two edits: 16 is the length of "status: accepted", and
  // "---\n\n" matches the closing fence because the opening one is followed directly by the id
  // line.
  std::string expected = before;
  expected.replace(expected.find("status: accepted"), 16, "status: superseded");
  expected.insert(expected.find("---\n\n"), "superseded_by: " + second->id + "\nvalid_to: 2025-03-01\n");
  EXPECT_EQ(read(first->path), expected);  // body and `updated` unchanged
  // The index must already show the new status, with no sync called by the test.
  EXPECT_EQ(note_view(*cortex_, first->id)->status, "superseded");
}

TEST_F(Decisions, Refusals) {
  write("facts/0001 F.md", "---\nid: F1\nstatus: valid\n---\n# F\n");
  // The file was written by hand, so a sync is needed before F1 can be resolved as an id.
  ASSERT_TRUE(qv::sync(*cortex_));
  NewDecision d = sample("X");
  d.supersedes = "F1";
  EXPECT_EQ(record_decision(*cortex_, agent_, d).error().message(), "invalid input: facts/0001 F.md is not in decisions/");
  // A refused supersede must leave no half-done work behind, so the new note may not exist either.
  EXPECT_FALSE(std::filesystem::exists(root_ / "decisions/0001 X.md"));
  EXPECT_EQ(record_decision(*cortex_, agent_, sample(" ")).error().message(),
            "invalid input: a decision needs a title and the decision itself");
  EXPECT_EQ(record_decision(*cortex_, Actor::human(), sample("X")).error().message(),
            "access denied: decisions/ is managed by your agents; ask an agent to change it");
  d.supersedes = "nope";
  EXPECT_EQ(record_decision(*cortex_, agent_, d).error().kind(), CoreError::Kind::NotFound);
}

TEST_F(Decisions, Deprecates) {
  auto s = record_decision(*cortex_, agent_, sample("Old way"));
  ASSERT_TRUE(s);
  // The file ends in blank lines to show that the new section follows the trimmed text after
  // exactly one blank line.
  write(s->path, read(s->path) + "\n\n  \n");  // trailing blank lines go
  EXPECT_EQ(deprecate_decision(*cortex_, agent_, s->id, "  ").error().message(),
            "invalid input: say why it no longer applies in reason");
  // One hour later on the same day: `updated` has to move to 10:30 while the plain dates stay
  // 2025-03-01.
  clock_.set(core::TimePoint(std::chrono::seconds(1740825000)));
  auto d = deprecate_decision(*cortex_, agent_, s->id, " no longer used ");
  ASSERT_TRUE(d) << d.error().message();
  std::string text = read(s->path);
  EXPECT_TRUE(text.ends_with("Then.\n\n## Deprecated\n\n2025-03-01 \u00b7 agent:claude \u00b7 no longer used\n")) << text;
  EXPECT_NE(text.find("status: deprecated\n"), std::string::npos);
  EXPECT_NE(text.find("updated: 2025-03-01T10:30:00Z\n"), std::string::npos);
  EXPECT_NE(text.find("valid_to: 2025-03-01\n"), std::string::npos);
  // Deprecating is not repeatable: a second call is refused even with a valid reason.
  EXPECT_EQ(deprecate_decision(*cortex_, agent_, s->id, "again").error().message(),
            "invalid input: " + s->path + " is already deprecated");
}

TEST(AppendSection, TrimsTheEnd) {
  // The trailing newlines, space and tab are cut back to "a" before the heading is added, and the
  // result ends in one newline.
  EXPECT_EQ(ops::append_section("a\n \n\t", "H", "l"), "a\n\n## H\n\nl\n");
  EXPECT_EQ(ops::file_stem("decisions/0001 A.md"), "0001 A");
}

}  // namespace
}  // namespace qv
