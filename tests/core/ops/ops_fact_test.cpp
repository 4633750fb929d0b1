/*
 * Adds facts to a temporary cortex, then confirms, corrects or retires them, and checks the files
 * that result. A correction creates a new fact and retires the old one, whereas confirming or
 * plainly retiring adds a line to a log at the end of the same note. Clock and zone are fixed so
 * that dates are constants, and most tests carry the id from add_fact into the later call. The
 * last test feeds the log helper raw text.
 */
#include "core/ops/ops_fact.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/ulid.h"
#include "core/index/cortex_fixture.h"
#include "core/index/lookups.h"
#include "core/index/sync.h"

namespace qv {
namespace {

class Facts : public index::testing::CortexFixture {
 protected:
  // The expected day stamps assume UTC, so the zone is set before a test body runs.
  Facts() { ::setenv("TZ", "UTC", 1), ::tzset(); }
  testing_hooks::ScopedClock clock_{1740821400};  // 2025-03-01T09:30:00Z
  testing_hooks::ScopedUlids ulids_;
  Actor agent_ = Actor::agent("claude");

  std::string read(std::string_view rel) { return dir_.read(std::filesystem::path("cortex") / rel); }
};

TEST_F(Facts, AddsNumberedFactsAcrossTopics) {
  // Without a title the claim supplies it: the text is trimmed and the final full stop dropped for
  // file name and heading, while the body keeps it. The topic becomes a lowercase folder.
  auto first = add_fact(*cortex_, agent_, {.claim = " Billing runs on the 1st. ", .source_ref = " ops wiki ", .topic = "Billing"});
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->path, "facts/billing/0001 Billing runs on the 1st.md");
  EXPECT_EQ(read(first->path), "---\nid: " + first->id +
                                   "\nstatus: valid\nsource_ref: ops wiki\nverified: 2025-03-01\n"
                                   "verified_by: agent:claude\nreview_every: 180d\nvalid_from: 2025-03-01\n"
                                   "created: 2025-03-01T09:30:00Z\nupdated: 2025-03-01T09:30:00Z\n"
                                   "source: agent:claude\n---\n\n# 0001 Billing runs on the 1st\n\n"
                                   "Billing runs on the 1st.\n");
  // Numbers run across topics: this fact sits directly in facts/ and still gets 0002, because 0001
  // is used in facts/billing. A given title wins over the claim.
  auto second = add_fact(*cortex_, agent_, {.claim = "x", .source_ref = "y", .title = "Plain"});
  EXPECT_EQ(second->path, "facts/0002 Plain.md");
}

TEST_F(Facts, CorrectionGoesBesideTheOldFact) {
  auto old = add_fact(*cortex_, agent_, {.claim = "A", .source_ref = "s", .title = "Old", .topic = "billing"});
  ASSERT_TRUE(old);
  // The topic passed here is overruled: a correction is filed in the folder of the fact it
  // supersedes, so it lands in billing.
  auto fix = add_fact(*cortex_, agent_, {.claim = "B", .source_ref = "t", .supersedes = old->id, .topic = "elsewhere"});
  ASSERT_TRUE(fix) << fix.error().message();
  EXPECT_EQ(fix->path, "facts/billing/0002 B.md");
  EXPECT_TRUE(read(fix->path).ends_with("\nB\n\nCorrects [[0001 Old]].\n"));
  std::string old_text = read(old->path);
  // A superseded fact becomes "retired", unlike a superseded decision, which has a status of its
  // own.
  EXPECT_NE(old_text.find("status: retired\n"), std::string::npos);
  EXPECT_NE(old_text.find("superseded_by: " + fix->id + "\nvalid_to: 2025-03-01\n---\n"), std::string::npos);
}

TEST_F(Facts, ConfirmsWithALog) {
  auto f = add_fact(*cortex_, agent_, {.claim = "A", .source_ref = "s", .title = "F"});
  ASSERT_TRUE(f);
  // The clock moves on an hour so that the 09:30 `updated` stamp expected below proves that
  // confirming leaves it alone.
  clock_.set(core::TimePoint(std::chrono::seconds(1740825000)));
  // With still_true left out, evidence alone means the fact is confirmed.
  auto c = revalidate_fact(*cortex_, Actor::agent("codex"), f->id, {.evidence = " checked the wiki "});
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_TRUE(revalidate_fact(*cortex_, agent_, f->id, {.evidence = "again"}));
  std::string text = read(f->path);
  EXPECT_NE(text.find("updated: 2025-03-01T09:30:00Z\n"), std::string::npos);
  // The frontmatter names the latest verifier, while the log keeps both: codex first, then claude,
  // under a single heading.
  EXPECT_NE(text.find("verified_by: agent:claude\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nA\n\n## Verification log\n\n"
                             "- 2025-03-01 \u00b7 agent:codex \u00b7 confirmed: checked the wiki\n"
                             "- 2025-03-01 \u00b7 agent:claude \u00b7 confirmed: again\n"))
      << text;
}

TEST_F(Facts, CorrectsOrRetires) {
  auto f = add_fact(*cortex_, agent_, {.claim = "A", .source_ref = "s", .title = "F"});
  // A correction with still_true false goes the superseding way, so the summary returned is that
  // of the new fact. As no correction_source is given, the evidence becomes its source_ref.
  auto fixed = revalidate_fact(*cortex_, agent_, f->id,
                               {.evidence = "ev", .correction = "A2", .still_true = false});
  ASSERT_TRUE(fixed) << fixed.error().message();
  EXPECT_NE(read(fixed->path).find("source_ref: ev\n"), std::string::npos);
  EXPECT_EQ(note_view(*cortex_, f->id)->status, "retired");
  // The old fact points to its replacement and gets no log entry.
  EXPECT_EQ(read(f->path).find("Verification log"), std::string::npos);
  // The evidence is empty too, yet the message is about the status, so the status is checked
  // first.
  EXPECT_EQ(revalidate_fact(*cortex_, agent_, f->id, {.evidence = ""}).error().message(),
            "invalid input: " + f->path + " is already retired");

  auto g = add_fact(*cortex_, agent_, {.claim = "G", .source_ref = "s", .title = "G"});
  // A blank correction_source is not replaced by the evidence; it is refused as a missing source.
  // The fact stays valid, which the next call relies on.
  auto blank_source = revalidate_fact(*cortex_, agent_, g->id,
                                      {.evidence = "ev", .correction = "G2", .correction_source = " ", .still_true = false});
  EXPECT_EQ(blank_source.error().message(), "invalid input: a fact needs a claim and a source_ref");
  // A correction of spaces counts as none, so the fact is retired without a successor.
  auto retired = revalidate_fact(*cortex_, agent_, g->id, {.evidence = "gone", .correction = "  ", .still_true = false});
  ASSERT_TRUE(retired);
  EXPECT_EQ(retired->status, "retired");
  // retire_fact accepts a fact that is already retired and an empty reason, unlike
  // revalidate_fact. It adds a second line that ends after "retired: ".
  ASSERT_TRUE(retire_fact(*cortex_, agent_, g->id, ""));
  EXPECT_TRUE(read(g->path).ends_with("## Verification log\n\n- 2025-03-01 \u00b7 agent:claude \u00b7 retired: gone\n"
                                      "- 2025-03-01 \u00b7 agent:claude \u00b7 retired: \n"));
}

TEST_F(Facts, Refusals) {
  write("memory/M.md", "---\nid: M1\n---\n# M\n");
  ASSERT_TRUE(qv::sync(*cortex_));
  // Claim and source are missing as well, so this shows that access is checked before the input.
  EXPECT_EQ(add_fact(*cortex_, Actor::human(), {}).error().message(),
            "access denied: facts/ is managed by your agents; ask an agent to change it");
  EXPECT_EQ(add_fact(*cortex_, agent_, {.claim = "c", .source_ref = " "}).error().message(),
            "invalid input: a fact needs a claim and a source_ref");
  EXPECT_EQ(retire_fact(*cortex_, agent_, "M1", "x").error().message(), "invalid input: memory/M.md is not in facts/");
  auto f = add_fact(*cortex_, agent_, {.claim = "c", .source_ref = "s"});
  EXPECT_EQ(revalidate_fact(*cortex_, agent_, f->id, {.evidence = " "}).error().message(),
            "invalid input: say what was checked in evidence");
}

TEST(VerificationLog, HeadingRules) {
  Actor a = Actor::agent("x");
  ::setenv("TZ", "UTC", 1), ::tzset();
  testing_hooks::ScopedClock clock(1740821400);
  // A heading with nothing after it does not count as an existing log, so a new heading is written
  // below it.
  EXPECT_EQ(ops::append_verification_log("body\n\n## Verification log\n", "e", a),
            "body\n\n## Verification log\n\n## Verification log\n\n- 2025-03-01 \u00b7 agent:x \u00b7 e\n");
  // Here the heading is found with text after it and is not repeated. The entry goes to the end of
  // the note, even though another section comes last.
  EXPECT_EQ(ops::append_verification_log("b\n## Verification log\n- old\n## Other\ntext\n", "e", a),
            "b\n## Verification log\n- old\n## Other\ntext\n- 2025-03-01 \u00b7 agent:x \u00b7 e\n");
}

}  // namespace
}  // namespace qv
