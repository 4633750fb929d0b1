/*
 * Checks the graph of notes, links and tags that is built from the index. load_graph() reads it
 * afresh, while graph_snapshot() answers from a cache held by the Index, which edits through the
 * same Index patch and a commit from another connection makes stale. The tests index small notes,
 * then compare the two graphs or look at nodes, edges and degrees directly. Asset nodes are added
 * to a loaded graph in a separate step that needs the Cortex handle.
 */
#include "core/index/graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <nlohmann/json.hpp>

#include "core/index/cortex_fixture.h"
#include "core/index/indexing.h"
#include "core/index/writes.h"

namespace qv::index {
namespace {

class GraphTest : public testing::CortexFixture {
 protected:
  // `extra` goes in front of the closing "---", so each of its lines must end with a newline. Only
  // an error fails here: a note whose text is unchanged passes too.
  void note(const std::string& path, const std::string& id, const std::string& title, const std::string& body,
            const std::string& extra = "") {
    const std::string text = "---\nid: " + id + "\ntitle: " + title + "\n" + extra + "---\n" + body + "\n";
    auto done = index_note(index(), path, text);
    ASSERT_TRUE(done) << done.error().message();
  }
  // Edges have no promised order, so comparisons sort them by source and then target. Nodes are
  // compared in the order they come.
  static std::vector<GraphEdge> sorted(std::vector<GraphEdge> edges) {
    std::sort(edges.begin(), edges.end(),
              [](const GraphEdge& a, const GraphEdge& b) { return std::tie(a.source, a.target) < std::tie(b.source, b.target); });
    return edges;
  }
  void expect_current() {
    auto cached = graph_snapshot(index());
    auto fresh = load_graph(index());
    ASSERT_TRUE(cached && fresh);
    EXPECT_EQ(cached->nodes, fresh->nodes);
    EXPECT_EQ(sorted(cached->edges), sorted(fresh->edges));
  }
};

// Five notes give four nodes, since the one under assets/ is left out together with its link and
// its tag. [[b]] and [[B Title]] reach the same note and make one edge, and #xy written twice in d
// counts once.
TEST_F(GraphTest, EdgesResolveByStemAndTitleOnce) {
  note("memory/a.md", "a", "A", "[[Shared]] [[b]] [[B Title]] [[a]]");
  note("memory/b.md", "b", "B Title", "");
  note("memory/c.md", "c", "Shared", "");
  note("memory/d.md", "d", "Shared", "#x #xy #xy");
  note("assets/e.md", "e", "Shared", "[[a]] #x");
  auto g = load_graph(index());
  ASSERT_TRUE(g);
  ASSERT_EQ(g->nodes.size(), 4u);
  EXPECT_EQ(g->nodes[0].degree, 3u);  // b once, c and d through their shared title, no self edge
  EXPECT_EQ(sorted(g->edges), (std::vector<GraphEdge>{{"a", "b"}, {"a", "c"}, {"a", "d"}}));
  EXPECT_EQ(tag_counts(g->nodes), (std::vector<TagCount>{{"x", 1}, {"xy", 1}}));
}

TEST_F(GraphTest, PatchedGraphEqualsAFreshOneAfterRandomEdits) {
  std::mt19937 rng(7);
  const std::vector<std::string> names = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7"};
  auto random_body = [&] {
    std::string body;
    for (int k = 0; k < 3; ++k) body += "[[" + names[rng() % names.size()] + "]] ";
    body += "#t" + std::to_string(rng() % 3);
    return body;
  };
  for (const auto& n : names) note("memory/" + n + ".md", n, "Title " + n, random_body());
  ASSERT_TRUE(graph_snapshot(index()));  // fill the cache
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE(step);
    const auto& n = names[rng() % names.size()];
    switch (rng() % 4) {
      // The note may already be gone or may have moved to facts/, and removing it must succeed
      // even then.
      case 0: ASSERT_TRUE(remove_note(index(), "memory/" + n + ".md")); break;
      // Takes the title of any of the eight names, so two notes can end up sharing one.
      case 1: note("memory/" + n + ".md", n, "Title " + names[rng() % names.size()], random_body()); break;
      // The same id under another path moves the note to another folder; a later edit under
      // memory/ can move it back.
      case 2: note("facts/" + n + ".md", n, "Fact " + n, random_body(), "status: valid\nverified: 2000-01-01\n"); break;
      default: note("memory/" + n + ".md", n, "Title " + n, random_body()); break;
    }
    // Had the edit dropped the cache, graph_snapshot() would load a fresh graph and the comparison
    // would show nothing about patching.
    ASSERT_NE(index().graph_cache, nullptr);
    expect_current();
  }
}

TEST_F(GraphTest, AnotherConnectionsCommitRebuildsTheCaches) {
  note("memory/a.md", "a", "A", "");
  // Fills the cache with one node, so that there is something stale to notice after the other
  // connection's commit.
  ASSERT_EQ(graph_snapshot(index())->nodes.size(), 1u);
  {
    auto other = open_writable(root_ / ".quillvane" / "index.sqlite");
    ASSERT_TRUE(other);
    ASSERT_TRUE(index_note(*other, "memory/b.md", "---\nid: b\n---\n[[a]]\n"));
  }
  auto g = graph_snapshot(index());
  ASSERT_EQ(g->nodes.size(), 2u);
  EXPECT_EQ(g->edges, (std::vector<GraphEdge>{{"b", "a"}}));
}

// Links are resolved from the note's folder: memory/ and ../assets/pic.png give assets/pic.png.
// Both notes embed that file, hence one node with degree 2, while gone.png has no file and gets
// neither node nor edge.
TEST_F(GraphTest, AssetNodesForExistingFilesOnly) {
  write("assets/pic.png", "png");
  note("memory/a.md", "a", "A", "![p](../assets/pic.png) ![q](../assets/gone.png)");
  note("memory/b.md", "b", "B", "![p](../assets/pic.png)");
  auto g = add_asset_nodes(index(), *load_graph(index()), *cortex_);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->nodes.size(), 3u);
  EXPECT_EQ(g->nodes[2].id, "asset:assets/pic.png");
  EXPECT_EQ(g->nodes[2].title, "pic.png");
  EXPECT_EQ(g->nodes[2].degree, 2u);
  EXPECT_EQ(g->edges.size(), 2u);
  // ordered_json keeps the keys in the order they are written, so the dump can be compared as
  // text.
  nlohmann::ordered_json j = g->nodes[2];
  EXPECT_EQ(j.dump(), R"({"id":"asset:assets/pic.png","title":"pic.png","path":"assets/pic.png","folder":"assets","status":null,"degree":2,"tags":[]})");
}

TEST(GraphFilterTest, StaleEdgesLowerTheOtherEndsDegree) {
  std::vector<GraphEdge> edges = {{"a", "b"}, {"b", "c"}, {"c", "d"}, {"a", "c"}, {"b", "d"}};
  std::unordered_map<std::string, std::int64_t> changes;
  // With a and c changed, a-b and b-c each take one from b, and c-d takes one from d. The edge a-c
  // is dropped without an entry because both its ends are in the changed set.
  drop_stale_edges(edges, {"a", "c"}, changes);
  EXPECT_EQ(edges, (std::vector<GraphEdge>{{"b", "d"}}));
  EXPECT_EQ(changes, (std::unordered_map<std::string, std::int64_t>{{"b", -2}, {"d", -1}}));
}

}  // namespace
}  // namespace qv::index
