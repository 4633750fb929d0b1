/*
 * Builds the graph of notes and links from the index tables, keeps it in the index's cache, and
 * patches it when one note changes. load_graph reads everything; current_graph calls it only when
 * the cached entry no longer fits, and the snapshot and tag counts both read through
 * current_graph. update_graph takes stale notes out, puts the changed one back, and corrects the
 * degrees of its neighbours from a shared map of differences. Nodes stay sorted by path
 * throughout, which the patch relies on. Asset nodes are added to a separate graph value, not to
 * the cache.
 */
#include "core/index/graph.h"

#include <algorithm>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "core/cortex.h"
#include "core/index/records.h"
#include "core/index/text.h"

namespace qv {

// A graph's records are written by appending their members to an object of the right size: keyed
// assignment looked each key up and grew the object member by member, and at 10,000 notes and
// 30,000 links the graph's value took about twice as long to build so.
void to_json(nlohmann::ordered_json& j, const GraphNode& n) {
  j = nlohmann::ordered_json::object();
  auto& members = j.get_ref<nlohmann::ordered_json::object_t&>();
  // Seven members are always written and two only when present, so nine is the most. Appending
  // does not look for an equal key, so each name may be added only once.
  members.reserve(9);
  members.emplace_back("id", n.id);
  members.emplace_back("title", n.title);
  members.emplace_back("path", n.path);
  members.emplace_back("folder", std::string(folder_name(n.folder)));
  members.emplace_back("status", n.status ? nlohmann::ordered_json(*n.status) : nlohmann::ordered_json(nullptr));
  if (n.superseded_by) members.emplace_back("superseded_by", *n.superseded_by);
  members.emplace_back("degree", n.degree);
  members.emplace_back("tags", n.tags);
  if (!n.aliases.empty()) members.emplace_back("aliases", n.aliases);
}

void to_json(nlohmann::ordered_json& j, const GraphEdge& e) {
  j = nlohmann::ordered_json::object();
  auto& members = j.get_ref<nlohmann::ordered_json::object_t&>();
  members.reserve(2);
  members.emplace_back("source", e.source);
  members.emplace_back("target", e.target);
}

void to_json(nlohmann::ordered_json& j, const Graph& g) {
  j = nlohmann::ordered_json::object();
  j["nodes"] = g.nodes;
  j["edges"] = g.edges;
}

void to_json(nlohmann::ordered_json& j, const TagCount& t) {
  j = nlohmann::ordered_json::object();
  j["tag"] = t.tag;
  j["count"] = t.count;
}

namespace index {

namespace {

// read_node reads these columns by number, so the two must change together. The text ends inside
// the WHERE clause, which lets the lookup by path add its own condition.
const std::string kNodeColumns = "SELECT n.id, n.title, n.path, n.folder, " + std::string(EFFECTIVE_STATUS) +
                                 ", n.stem_key, n.title_key, n.superseded_by FROM notes n WHERE " +
                                 std::string(NOTE_FILTER);
// The order by path is what patch_in's binary search needs to find the place of a node.
const std::string kAllNodes = kNodeColumns + " ORDER BY n.path";
const std::string kNodeByPath = kNodeColumns + " AND n.path = ?1";

struct NodeRow {
  GraphNode node;
  std::string stem_key;
  std::string title_key;
};

// Tags, aliases and degree are not in the row and are left for the caller to fill. A folder name
// that is not known counts as the user folder.
Result<NodeRow> read_node(const sqlite::Statement& st) {
  NodeRow r;
  r.node.id = QV_TRY(st.get<std::string>(0));
  r.node.title = QV_TRY(st.get<std::string>(1));
  r.node.path = QV_TRY(st.get<std::string>(2));
  r.node.folder = folder_kind_from_name(QV_TRY(st.get<std::string>(3))).value_or(Folder::user);
  r.node.status = QV_TRY(st.get<std::optional<std::string>>(4));
  r.stem_key = QV_TRY(st.get<std::string>(5));
  r.title_key = QV_TRY(st.get<std::string>(6));
  r.node.superseded_by = QV_TRY(st.get<std::optional<std::string>>(7));
  return r;
}

Result<std::vector<std::string>> text_column(sqlite::Connection& db, std::string_view sql, std::string_view a,
                                             std::optional<std::string_view> b = std::nullopt) {
  auto st = QV_TRY(db.prepare_cached(sql));
  if (b) {
    QV_TRY_VOID(st.bind(a, *b));
  } else {
    QV_TRY_VOID(st.bind(a));
  }
  std::vector<std::string> out;
  while (QV_TRY(st.step())) out.push_back(QV_TRY(st.get<std::string>(0)));
  return out;
}

// Reads the node of `path` and its neighbours, and patches it into `graph`.
Status patch_in(Index& index, Graph& graph, std::string_view path,
                std::unordered_map<std::string, std::int64_t>& degree_changes) {
  auto& db = index.db();
  // Nothing below looks for an earlier node or earlier edges of this note: the caller must have
  // dropped them, or they would be there twice.
  std::optional<NodeRow> row;
  {
    auto st = QV_TRY(db.prepare_cached(kNodeByPath));
    QV_TRY_VOID(st.bind(path));
    if (QV_TRY(st.step())) row = QV_TRY(read_node(st));
  }
  if (!row) return {};  // gone, or in assets
  GraphNode& node = row->node;
  node.tags = QV_TRY(text_column(db, "SELECT tag FROM tags WHERE note_id = ?1 ORDER BY rowid", node.id));
  if (index.has_aliases()) {
    node.aliases = QV_TRY(text_column(db, "SELECT alias FROM aliases WHERE note_id = ?1 ORDER BY rowid", node.id));
  }
  // Neighbours count only when they are nodes of the graph already. This keeps out notes the
  // filter excludes, which the plain id lookups below would still return, and `keep` also refuses
  // a link from the note to itself.
  std::unordered_set<std::string> present;
  for (const auto& n : graph.nodes) present.insert(n.id);
  auto keep = [&](const std::string& id) { return id != node.id && present.contains(id); };

  // A set, because two links of the note may lead to the same neighbour by different keys, and
  // that makes one edge.
  std::set<std::string> targets;
  for (const auto& key : QV_TRY(text_column(db, "SELECT target_key FROM links WHERE from_id = ?1", node.id))) {
    for (auto& id : QV_TRY(text_column(db, "SELECT id FROM notes WHERE stem_key = ?1 OR title_key = ?1", key))) {
      if (keep(id)) targets.insert(std::move(id));
    }
  }
  std::set<std::string> sources;
  for (auto& id : QV_TRY(text_column(db, "SELECT from_id FROM links WHERE target_key IN (?1, ?2)", row->stem_key,
                                     row->title_key))) {
    if (keep(id)) sources.insert(std::move(id));
  }
  // The neighbours' nodes are not touched here; their gains go into the map that already holds the
  // losses from dropped edges, and update_graph applies both at once.
  for (const auto& t : targets) {
    graph.edges.push_back({node.id, t});
    degree_changes[t] += 1;
  }
  for (const auto& s : sources) {
    graph.edges.push_back({s, node.id});
    degree_changes[s] += 1;
  }
  // A neighbour linked both ways is two edges and counts twice: targets {B, C} and source {B} give
  // degree 3.
  node.degree = static_cast<std::uint32_t>(targets.size() + sources.size());
  // Inserting at the lower bound keeps the nodes sorted for the next patch. The edges were
  // appended at the end, so after a patch they are no longer in load_graph's order.
  const auto at = std::lower_bound(graph.nodes.begin(), graph.nodes.end(), node.path,
                                   [](const GraphNode& n, const std::string& p) { return n.path < p; });
  graph.nodes.insert(at, std::move(node));
  return {};
}

}  // namespace

Result<Graph> load_graph(Index& index) {
  auto& db = index.db();
  Graph g;
  std::unordered_map<std::string, std::vector<std::size_t>> by_key;
  {
    auto st = QV_TRY(db.prepare_cached(kAllNodes));
    while (QV_TRY(st.step())) {
      auto row = QV_TRY(read_node(st));
      const std::size_t p = g.nodes.size();
      // Several notes may share a key, and a link to it then makes an edge to each of them. The
      // positions stored here hold because the nodes are not reordered later in this function.
      by_key[row.title_key].push_back(p);
      if (row.stem_key != row.title_key) by_key[row.stem_key].push_back(p);
      g.nodes.push_back(std::move(row.node));
    }
  }
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) position.emplace(g.nodes[i].id, i);

  auto attach = [&](std::string_view sql, std::vector<std::string> GraphNode::*field) -> Status {
    auto st = QV_TRY(db.prepare_cached(sql));
    while (QV_TRY(st.step())) {
      const auto id = QV_TRY(st.get<std::string>(0));
      const auto it = position.find(id);
      if (it == position.end()) continue;
      (g.nodes[it->second].*field).push_back(QV_TRY(st.get<std::string>(1)));
    }
    return {};
  };
  // Rowid order runs across all notes, but each note still gets its tags in the order they were
  // stored, the same order patch_in reads them in.
  QV_TRY_VOID(attach("SELECT note_id, tag FROM tags ORDER BY rowid", &GraphNode::tags));
  if (index.has_aliases()) QV_TRY_VOID(attach("SELECT note_id, alias FROM aliases ORDER BY rowid", &GraphNode::aliases));

  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  {
    auto st = QV_TRY(db.prepare_cached("SELECT from_id, target_key FROM links"));
    while (QV_TRY(st.step())) {
      const auto from = position.find(QV_TRY(st.get<std::string>(0)));
      if (from == position.end()) continue;
      const auto targets = by_key.find(QV_TRY(st.get<std::string>(1)));
      if (targets == by_key.end()) continue;
      for (std::size_t t : targets->second) {
        if (t != from->second) pairs.emplace_back(from->second, t);
      }
    }
  }
  // Sorting brings repeats together for unique to remove. The pairs (0,2), (0,1), (0,2) become
  // (0,1), (0,2), so node 0 gets degree 2 and nodes 1 and 2 get 1 each. As positions follow the
  // path order, so do the edges, by source and then by target.
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  g.edges.reserve(pairs.size());
  for (const auto& [s, t] : pairs) {
    ++g.nodes[s].degree;
    ++g.nodes[t].degree;
    g.edges.push_back({g.nodes[s].id, g.nodes[t].id});
  }
  return g;
}

Result<const Graph*> current_graph(Index& index) {
  // Read before the graph is loaded: if the version moves on meanwhile, the entry carries the
  // older one and the next call loads again.
  const std::int64_t version = QV_TRY(index.data_version());
  const std::string day = today();
  const auto& entry = index.graph_cache;
  if (entry && entry->data_version == version && entry->today == day && entry->filter == NOTE_FILTER) {
    return &entry->graph;
  }
  auto graph = QV_TRY(load_graph(index));
  index.graph_cache = std::make_shared<GraphCacheEntry>(GraphCacheEntry{day, std::move(graph), std::string(NOTE_FILTER), version});
  // The pointer is into the cache entry and lasts only until the cache is replaced or reset;
  // update_graph also changes the graph behind it. A caller that keeps the graph longer needs the
  // copy graph_snapshot makes.
  return &index.graph_cache->graph;
}

Result<Graph> graph_snapshot(Index& index) {
  const Graph* g = QV_TRY(current_graph(index));
  return *g;
}

// Gives the tag counts of the cached graph, not the graph itself.
Result<std::vector<TagCount>> graph_cached(Index& index) {
  const Graph* g = QV_TRY(current_graph(index));
  return tag_counts(g->nodes);
}

std::vector<TagCount> tag_counts(std::span<const GraphNode> nodes) {
  std::map<std::string, std::uint32_t> counts;
  for (const auto& node : nodes) {
    // Counts notes, not mentions: a tag repeated in one note adds one. Notes tagged {a, a, b} and
    // {b} give b 2, then a 1.
    std::unordered_set<std::string_view> seen;
    for (const auto& tag : node.tags) {
      if (seen.insert(tag).second) ++counts[tag];
    }
  }
  std::vector<TagCount> out;
  out.reserve(counts.size());
  for (auto& [tag, count] : counts) out.push_back({tag, count});
  // The map gives byte order; a stable sort by count keeps it among equal counts.
  std::stable_sort(out.begin(), out.end(), [](const TagCount& a, const TagCount& b) { return a.count > b.count; });
  return out;
}

void drop_stale_edges(std::vector<GraphEdge>& edges, const std::unordered_set<std::string>& stale,
                      std::unordered_map<std::string, std::int64_t>& degree_changes) {
  // A surviving end loses one degree for each edge dropped. If A is stale, the edge A to B records
  // -1 for B; if both are stale nothing is recorded, as both nodes go.
  std::erase_if(edges, [&](const GraphEdge& e) {
    const bool s = stale.contains(e.source);
    const bool t = stale.contains(e.target);
    if (s && !t) degree_changes[e.target] -= 1;
    if (t && !s) degree_changes[e.source] -= 1;
    return s || t;
  });
}

void drop_stale_nodes(std::vector<GraphNode>& nodes, const std::unordered_set<std::string>& stale) {
  std::erase_if(nodes, [&](const GraphNode& n) { return stale.contains(n.id); });
}

void update_graph(Index& index, std::span<const std::string> stale_ids, std::optional<std::string_view> path) {
  // Within a batch the cache is dropped rather than patched at each change, and the next
  // current_graph loads it once.
  if (index.in_batch()) {
    index.graph_cache.reset();
    return;
  }
  if (!index.graph_cache) return;
  Graph& graph = index.graph_cache->graph;
  const std::unordered_set<std::string> stale(stale_ids.begin(), stale_ids.end());
  std::unordered_map<std::string, std::int64_t> degree_changes;
  drop_stale_edges(graph.edges, stale, degree_changes);
  drop_stale_nodes(graph.nodes, stale);
  // Runs after the stale nodes are gone, since patch_in takes its possible neighbours from the
  // nodes left. A failure may leave the graph half patched, so the whole cache goes; the next read
  // rebuilds it, and no error is reported from here.
  if (path && !patch_in(index, graph, *path, degree_changes)) {
    index.graph_cache.reset();
    return;
  }
  for (auto& node : graph.nodes) {
    const auto it = degree_changes.find(node.id);
    if (it == degree_changes.end()) continue;
    // An edge dropped and then made again gives -1 and +1, so the degree stays. The sum is signed
    // and held at zero, because a negative one would wrap in the unsigned degree.
    node.degree = static_cast<std::uint32_t>(std::max<std::int64_t>(0, static_cast<std::int64_t>(node.degree) + it->second));
  }
}

Result<Graph> add_asset_nodes(Index& index, Graph graph, const Cortex& cortex) {
  std::vector<std::pair<std::string, std::string>> uses;
  {
    // DISTINCT gives one edge for each pair of note and asset, however often the note uses it, and
    // the order by path is the order in which new asset nodes are appended.
    auto st = QV_TRY(index.db().prepare("SELECT DISTINCT note_id, path FROM assets ORDER BY path"));
    while (QV_TRY(st.step())) uses.emplace_back(QV_TRY(st.get<std::string>(0)), QV_TRY(st.get<std::string>(1)));
  }
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) position.emplace(graph.nodes[i].id, i);
  std::unordered_map<std::string, bool> exists;
  for (const auto& [note_id, path] : uses) {
    const auto note_at = position.find(note_id);
    if (note_at == position.end()) continue;
    const std::size_t note = note_at->second;  // the map may rehash below
    // Each path is looked up in the cortex once, however many notes use it; a path that is not
    // there gets neither node nor edge.
    auto [known, fresh] = exists.try_emplace(path, false);
    if (fresh) known->second = cortex.exists(path);
    if (!known->second) continue;
    std::string id = "asset:" + path;
    // The size of the list is the position the push below will fill. An asset used by a second
    // note is found here and only gains an edge and a degree.
    auto [asset, added] = position.try_emplace(id, graph.nodes.size());
    if (added) {
      const auto slash = path.rfind('/');
      GraphNode node;
      node.id = id;
      // The title is the last part of the path: "img/a.png" gives "a.png", and a path without a
      // slash is used whole.
      node.title = slash == std::string::npos ? path : path.substr(slash + 1);
      node.path = path;
      node.folder = Folder::assets;
      graph.nodes.push_back(std::move(node));
    }
    ++graph.nodes[note].degree;
    ++graph.nodes[asset->second].degree;
    graph.edges.push_back({note_id, std::move(id)});
  }
  return graph;
}

}  // namespace index
}  // namespace qv
