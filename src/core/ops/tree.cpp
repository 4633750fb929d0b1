/*
 * Builds the nested folder view of a cortex from the disk and then puts its notes in date order.
 * tree_children and tree_entry call each other to walk down the folders, and a list is sorted by
 * name once it is complete; tree_listing sorts the top list again by rank. Cortex::tree runs that
 * walk first and takes the index lock only afterwards, for the created dates by which
 * order_by_created rearranges the lists below the top.
 */
#include "core/ops/tree.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "core/cortex.h"
#include "core/index/lookups.h"
#include "core/note/path_text.h"
#include "core/walk.h"

namespace qv {
namespace fs = std::filesystem;

void to_json(nlohmann::ordered_json& j, const TreeEntry& e) {
  j = nlohmann::ordered_json{{"path", e.path},
                             {"name", e.name},
                             {"is_dir", e.is_dir},
                             {"folder", folder_name(e.folder)},
                             {"children", e.children}};
}

namespace ops {
namespace {

// For the bare name ".md", std::filesystem gives an empty extension, so such a file is no note.
bool is_note_name(const fs::path& name) {
  std::string ext = name.extension().string();
  return ext.size() == 3 && ext[0] == '.' && (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

// Sorts stably by `rank`, then folders before files, then the lower-cased name byte by byte.
template <typename Rank>
void sort_entries(std::vector<TreeEntry>& entries, Rank rank) {
  // Names are lower-cased once here, not at every comparison. The pairs point into `entries`, so
  // it must not change until the records are moved out below.
  std::vector<std::pair<std::string, TreeEntry*>> keyed;
  keyed.reserve(entries.size());
  for (auto& e : entries) keyed.emplace_back(unicode::lower(e.name), &e);
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    int ra = rank(*a.second), rb = rank(*b.second);
    if (ra != rb) return ra < rb;
    if (a.second->is_dir != b.second->is_dir) return a.second->is_dir;
    return a.first < b.first;
  });
  std::vector<TreeEntry> sorted;
  sorted.reserve(entries.size());
  for (auto& [key, e] : keyed) sorted.push_back(std::move(*e));
  entries = std::move(sorted);
}

// User folders and top-level files share rank 3 and are parted by the folders-first rule: "a.md",
// "assets", "facts" and "work" come out as facts, work, a.md, assets.
int top_rank(const TreeEntry& e) {
  if (!e.is_dir) return 3;
  if (e.name == "memory") return 0;
  if (e.name == "decisions") return 1;
  if (e.name == "facts") return 2;
  if (e.name == "assets") return 99;
  return 3;
}

void order_children(std::vector<TreeEntry>& list, const std::unordered_map<std::string, std::string>& created) {
  // Only rank 1 has a date, so `at` below cannot miss. Dates are compared as text, and ties keep
  // the earlier name order. A folder z, an undated a.md, an older b.md and a newer c.md end up as
  // z, c.md, b.md, a.md.
  auto rank = [&](const TreeEntry& e) { return e.is_dir ? 0 : created.contains(e.path) ? 1 : 2; };
  std::stable_sort(list.begin(), list.end(), [&](const TreeEntry& a, const TreeEntry& b) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    if (ra == 1) return created.at(a.path) > created.at(b.path);
    return false;
  });
  for (auto& e : list) {
    if (e.is_dir) order_children(e.children, created);
  }
}

}  // namespace

std::optional<TreeEntry> tree_entry(const Cortex& cortex, const fs::directory_entry& entry) {
  auto path = core::relative_path(cortex, entry.path());
  if (!path) return std::nullopt;
  TreeEntry e;
  // A top-level folder gets the kind of its own name, everything below it that of its top folder.
  e.folder = index::folder_kind(*path + "/x");
  std::error_code ec;
  // Links to folders are not entered, so links that form a loop cannot make the walk endless.
  e.is_dir = entry.is_directory(ec) && !entry.is_symlink(ec);
  if (!e.is_dir && !is_note_name(entry.path().filename()) && e.folder != Folder::assets) return std::nullopt;
  e.path = std::move(*path);
  e.name = core::path_text(entry.path().filename());
  if (e.is_dir) e.children = tree_children(cortex, entry.path());
  return e;
}

std::vector<TreeEntry> tree_children(const Cortex& cortex, const fs::path& folder) {
  std::vector<TreeEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error in the middle of a folder keeps the entries gathered so far.
    if (ec) break;
    if (core::is_hidden_name(it->path().filename())) continue;
    if (auto e = tree_entry(cortex, *it)) out.push_back(std::move(*e));
  }
  sort_entries(out, [](const TreeEntry&) { return 0; });
  return out;
}

std::vector<TreeEntry> tree_listing(const Cortex& cortex) {
  auto top = tree_children(cortex, cortex.root());
  sort_entries(top, top_rank);
  return top;
}

void order_by_created(std::vector<TreeEntry>& top, const std::unordered_map<std::string, std::string>& created) {
  for (auto& e : top) {
    if (e.is_dir) order_children(e.children, created);
  }
}

}  // namespace ops

Result<std::vector<TreeEntry>> Cortex::tree() {
  auto tree = ops::tree_listing(*this);  // from the disk, without the index lock
  if (!has_index()) return tree;
  auto guard = lock_index();
  auto created = index::created_dates(*guard);
  // The dates affect only the order, so a failed query is logged and the tree is still returned.
  if (!created) {
    std::fprintf(stderr, "quillvane: tree left in name order: %s\n", created.error().message().c_str());
    return tree;
  }
  ops::order_by_created(tree, *created);
  return tree;
}

}  // namespace qv
