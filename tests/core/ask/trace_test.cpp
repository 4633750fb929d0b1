/*
 * Checks how lit notes turn into the trace that a lit event carries. Notes are gathered in a list
 * with a strength and a hit flag, the list is turned into weights, and routes() joins the weighted
 * notes along graph edges. lit_event() runs these stages together, with sorting in between.
 */
#include "core/ask/trace.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/ask/fakes.h"

namespace qv::trace {
namespace {

using testing::FakeNotes;
using testing::note;

const NoteSummary kA = note("A", "a.md", "A"), kB = note("B", "b.md", "B"), kC = note("C", "c.md", "C"),
                  kX = note("X", "x.md", "X");

TEST(Trace, LightingKeepsTheStrongestAndTheHitAndNeverReorders) {
  LitList lit;
  light_hit(lit, kA);
  light(lit, kB, 0.45, false);
  light(lit, kA, 0.45, false);      // keeps 1.0 and the hit flag
  light(lit, kB, 0.9, false);       // rises
  light(lit, kB, std::nan(""), true);  // not a number: strength stays, flag set
  ASSERT_EQ(lit.size(), 2u);
  EXPECT_EQ(lit[0].note.id, "A");
  EXPECT_EQ(lit[0].strength, 1.0);
  EXPECT_TRUE(lit[0].hit);
  EXPECT_EQ(lit[1].note.id, "B");
  EXPECT_EQ(lit[1].strength, 0.9);
  EXPECT_TRUE(lit[1].hit);
}

TEST(Trace, WeightsWithAndWithoutACitedList) {
  LitList lit;
  light(lit, kA, 0.45, false);
  light_hit(lit, kB);
  light(lit, kC, 0.4185, false);
  using W = std::vector<std::pair<std::string, double>>;
  // Without a cited list each note keeps its own strength. With one, a cited note gets 1.0, an
  // uncited hit 0.3 and any other note 0.08.
  EXPECT_EQ(weights(lit, std::nullopt), (W{{"A", 0.45}, {"B", 1.0}, {"C", 0.4185}}));
  std::vector<ask::Source> cited{{1, "C", "c.md", "C"}};
  EXPECT_EQ(weights(lit, cited), (W{{"A", 0.08}, {"B", 0.3}, {"C", 1.0}}));
  // An empty cited list is not the same as none: the answer cited nothing, so every note is
  // dimmed.
  EXPECT_EQ(weights(lit, std::span<const ask::Source>()), (W{{"A", 0.08}, {"B", 0.3}, {"C", 0.08}}));
}

// Notes are placed in the given order. Each one joins a note already reached, or starts afresh
// with no "from" if none is near enough.
TEST(Trace, Routes) {
  using Steps = std::vector<TraceStep>;
  using W = std::vector<std::pair<std::string, double>>;
  struct Case {
    const char* name;
    W order;
    std::vector<GraphEdge> edges;
    Steps want;
  };
  // Edges count in both directions: B to A also leads from A to B. A path of two links is followed
  // and one of four is not. Unlit notes on the way get strength 0 and via true, and later notes
  // may attach to them. In the last case C is one link from both A and B, and the lower id wins
  // although the edge to B is listed first.
  const Case cases[] = {
      {"nothing lit", {}, {}, {}},
      {"one note", {{"A", 0.5}}, {}, {{std::nullopt, "A", 0.5, false}}},
      {"a direct link", {{"A", 1}, {"B", 0.3}}, {{"B", "A"}},
       {{std::nullopt, "A", 1, false}, {"A", "B", 0.3, false}}},
      {"through an unlit note", {{"A", 1}, {"B", 0.3}}, {{"A", "X"}, {"X", "B"}},
       {{std::nullopt, "A", 1, false}, {"A", "X", 0, true}, {"X", "B", 0.3, false}}},
      {"four links apart", {{"A", 1}, {"B", 0.3}}, {{"A", "X"}, {"X", "Y"}, {"Y", "Z"}, {"Z", "B"}},
       {{std::nullopt, "A", 1, false}, {std::nullopt, "B", 0.3, false}}},
      {"attaches to a passed-through note", {{"A", 1}, {"B", 0.5}, {"C", 0.3}},
       {{"A", "X"}, {"X", "B"}, {"X", "C"}},
       {{std::nullopt, "A", 1, false}, {"A", "X", 0, true}, {"X", "B", 0.5, false}, {"X", "C", 0.3, false}}},
      {"the nearer of two in id order", {{"A", 1}, {"B", 0.8}, {"C", 0.3}}, {{"C", "B"}, {"C", "A"}, {"A", "B"}},
       {{std::nullopt, "A", 1, false}, {"A", "B", 0.8, false}, {"A", "C", 0.3, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nodes stay empty, so routes() must work from the edges alone.
    Graph g;
    g.edges = c.edges;
    EXPECT_EQ(routes(c.order, g), c.want);
  }
}

TEST(Trace, LitEventSortsStablyByWeightAndSurvivesAFailedGraph) {
  FakeNotes notes;
  notes.add(kA);
  notes.add(kB);
  notes.edges = {{"A", "B"}};
  LitList lit;
  light(lit, kA, 0.45, false);
  light(lit, kB, 0.45, false);
  // C was never added to the notes, so the graph has no node for it; it must still appear.
  light(lit, kC, 0.9, false);
  // C is heaviest; A and B tie and keep their order, so A opens a spark and B joins it.
  EXPECT_EQ(lit_event(lit, notes), (std::vector<TraceStep>{{std::nullopt, "C", 0.9, false},
                                                           {std::nullopt, "A", 0.45, false},
                                                           {"A", "B", 0.45, false}}));
  // A graph that can't be read gives an empty trace, not an error.
  notes.fail_graph = true;
  EXPECT_TRUE(lit_event(lit, notes).empty());
}

}  // namespace
}  // namespace qv::trace
