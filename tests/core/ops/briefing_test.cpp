/*
 * Checks which notes a briefing picks, in what order, and how its limit applies. Notes are written
 * as files and synced before the briefing is taken, and lists are compared by path alone. The JSON
 * form is compared as exact text.
 */
#include "core/ops/briefing.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/index/cortex_fixture.h"
#include "core/index/sync.h"

namespace qv {
namespace {

class Briefings : public index::testing::CortexFixture {
 protected:
  std::vector<std::string> paths(const std::vector<NoteSummary>& notes) {
    std::vector<std::string> out;
    for (const NoteSummary& n : notes) out.push_back(n.path);
    return out;
  }
};

TEST_F(Briefings, ListsWhatIsInForce) {
  // Twelve of each is more than the limit of 3 used below. The numbers are padded to four digits,
  // so sorting by path and by number agree.
  for (int i = 1; i <= 12; ++i) {
    write(fmt::format("facts/{:04} F.md", i), fmt::format("---\nid: f{}\nstatus: valid\n---\n# F\n", i));
    write(fmt::format("decisions/{:04} D.md", i), fmt::format("---\nid: d{}\nstatus: accepted\n---\n# D\n", i));
  }
  // Thirty days after the verified date is long past, so this fact is due. The limit does not let
  // it into the facts list, yet it still appears under facts_due.
  write("facts/0013 Due.md", "---\nid: due\nstatus: valid\nverified: 2000-01-01\nreview_every: 30d\n---\n# Due\n");
  write("facts/0014 Gone.md", "---\nid: gone\nstatus: retired\n---\n# Gone\n");
  // Decisions are listed from the highest number down, so this one would come first if superseded
  // decisions were not left out.
  write("decisions/0013 Old.md", "---\nid: old\nstatus: superseded\n---\n# Old\n");
  write("memory/a.md", "---\nid: m1\nupdated: 2025-01-01T00:00:00Z\ntags: [x, y]\n---\n# A\n");
  write("memory/b.md", "---\nid: m2\nupdated: 2025-02-01T00:00:00Z\ntags: [x]\n---\n# B\n");
  ASSERT_TRUE(qv::sync(*cortex_));

  auto b = briefing(*cortex_, 3);
  ASSERT_TRUE(b) << b.error().message();
  // Facts run upwards from the lowest number, decisions downwards from the highest, and memories
  // by their updated time with the latest first.
  EXPECT_EQ(paths(b->facts), (std::vector<std::string>{"facts/0001 F.md", "facts/0002 F.md", "facts/0003 F.md"}));
  EXPECT_EQ(paths(b->decisions),
            (std::vector<std::string>{"decisions/0012 D.md", "decisions/0011 D.md", "decisions/0010 D.md"}));
  EXPECT_EQ(paths(b->recent_memories), (std::vector<std::string>{"memory/b.md", "memory/a.md"}));
  EXPECT_EQ(paths(b->facts_due), std::vector<std::string>{"facts/0013 Due.md"});
  ASSERT_GE(b->tags.size(), 2u);
  // x is on both memories and y on one, so x leads with a count of 2.
  EXPECT_EQ(b->tags[0], (TagCount{"x", 2}));

  auto zero = briefing(*cortex_, 0);
  EXPECT_TRUE(zero->facts.empty());
  EXPECT_TRUE(zero->decisions.empty());
  // A limit of 0 empties the facts and decisions but still leaves one recent memory.
  EXPECT_EQ(zero->recent_memories.size(), 1u);
}

TEST_F(Briefings, JsonKeysInOrderOnAnEmptyCortex) {
  auto b = briefing(*cortex_, 10);
  ASSERT_TRUE(b);
  // ordered_json keeps the order in which keys were inserted, where plain json would sort them and
  // hide a change of order. Empty lists are written as [] and not left out.
  nlohmann::ordered_json j = *b;
  EXPECT_EQ(j.dump(), R"({"facts":[],"decisions":[],"recent_memories":[],"facts_due":[],"tags":[]})");
}

TEST_F(Briefings, KeepsThirtyTags) {
  std::string tags;
  for (int i = 0; i < 40; ++i) tags += fmt::format("{}t{:02}", i ? ", " : "", i);
  write("memory/t.md", "---\nid: t\ntags: [" + tags + "]\n---\n# T\n");
  ASSERT_TRUE(qv::sync(*cortex_));
  // The 40 tags are distinct and the limit passed is 10, so the cap of 30 on tags does not depend
  // on it.
  EXPECT_EQ(briefing(*cortex_, 10)->tags.size(), 30u);
}

}  // namespace
}  // namespace qv
