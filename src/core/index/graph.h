// The note graph: one node per note outside assets (status, tags, aliases), one edge per
// resolved link, and on request the asset files as extra nodes. Built from the index alone and
// kept in the index handle's graph cache: rebuilt when another connection has committed (PRAGMA
// data_version) or the UTC date has changed (the needs-review status depends on it), patched in
// place when the handle itself re-indexes or removes a note, and dropped during a sync batch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "core/access.h"
#include "core/index/index.h"

namespace qv {
class Cortex;

struct GraphNode {
  std::string id;     // "asset:" and the path for an asset node
  std::string title;  // an asset node's is the last part of its path
  std::string path;
  Folder folder = Folder::user;
  std::optional<std::string> status;  // the effective status
  std::optional<std::string> superseded_by;
  std::uint32_t degree = 0;
  std::vector<std::string> tags;
  std::vector<std::string> aliases;
  bool operator==(const GraphNode&) const = default;
};

struct GraphEdge {
  std::string source;  // the linking note
  std::string target;
  bool operator==(const GraphEdge&) const = default;
};

struct Graph {
  std::vector<GraphNode> nodes;  // in path order
  std::vector<GraphEdge> edges;
  bool operator==(const Graph&) const = default;
};

struct TagCount {
  std::string tag;
  std::uint32_t count = 0;
  bool operator==(const TagCount&) const = default;
};

// JSON forms in field order; a node leaves out `superseded_by` when none and `aliases` when empty.
void to_json(nlohmann::ordered_json& j, const GraphNode& n);
void to_json(nlohmann::ordered_json& j, const GraphEdge& e);
void to_json(nlohmann::ordered_json& j, const Graph& g);
void to_json(nlohmann::ordered_json& j, const TagCount& t);

namespace index {

// The graph cache entry of an Index and the keys it was built for.
struct GraphCacheEntry {
  std::string today;
  Graph graph;
  std::string filter;
  std::int64_t data_version = 0;
};

// Reads the whole graph from the tables; does not touch the cache.
Result<Graph> load_graph(Index& index);
// The cached graph, rebuilt first when the cache is not current. The pointer is valid until the
// next call that writes through the index.
Result<const Graph*> current_graph(Index& index);
// A copy of the cached graph.
Result<Graph> graph_snapshot(Index& index);
// The tag counts of the cached graph.
Result<std::vector<TagCount>> graph_cached(Index& index);

// Each distinct tag of a node counted once per node; by count descending, then tag ascending.
std::vector<TagCount> tag_counts(std::span<const GraphNode> nodes);

// After the handle replaced or removed notes: drops the stale ids' nodes and edges and, given
// the path of the note just written, reads its node and edges back. Discards the cache inside a
// batch or when a read fails. Never fails.
void update_graph(Index& index, std::span<const std::string> stale_ids, std::optional<std::string_view> path);

// The graph with the asset files its notes reference as extra nodes (files that no longer exist
// left out) and an edge from each referencing note.
Result<Graph> add_asset_nodes(Index& index, Graph graph, const Cortex& cortex);

// Filters of the graph upkeep. Removes the edges touching a stale id; for each removed edge
// with exactly one stale end records -1 for the other end in `degree_changes`.
void drop_stale_edges(std::vector<GraphEdge>& edges, const std::unordered_set<std::string>& stale,
                      std::unordered_map<std::string, std::int64_t>& degree_changes);
void drop_stale_nodes(std::vector<GraphNode>& nodes, const std::unordered_set<std::string>& stale);

}  // namespace index
}  // namespace qv
