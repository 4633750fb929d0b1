// The element rules of the core's lists: which walk entries the sync, the trash listing and the
// tree keep, the order of the cortex's top level, which paths a move and its undo report as
// updated, and which stems a move searches for (the related-term candidates are
// query/related_terms.h's). Each rule looks at one element at a time and keeps no state.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "core/walk.h"

namespace qv {
class Cortex;

namespace index {

// The name after the last "/" or "\" has an extension (text after its last ".") that is "md"
// in any ASCII letter case.
bool has_md_extension(std::string_view path);

// Rule 1, the sync file list: a regular .md file under the root, as a cortex-relative "/" path,
// outside the assets folder; none for every other entry.
std::optional<std::string> sync_note_path(const Cortex& cortex, const core::WalkEntry& entry);
// Rule 2, the trash listing: a regular .md file whose name does not begin with ".".
bool keep_trash_file(const core::WalkEntry& entry);
// Rule 3, one folder of the tree: an entry whose name is text beginning with "." is left out;
// a name that is not valid UTF-8 passes.
bool keep_tree_entry(const std::filesystem::path& name);

// Rule 4, the order of the cortex's top level: memory, decisions, facts, the other folders,
// files, and assets last; by lower-cased name within each, earlier order kept on ties.
// `T` has `name` (text) and `is_dir` (bool).
struct TopLevelKey {
  int rank;
  bool is_file;
  std::string lower_name;
  std::size_t position;
  auto operator<=>(const TopLevelKey&) const = default;
};
TopLevelKey top_level_key(std::string_view name, bool is_dir, std::size_t position);
template <typename T>
void sort_top_level(std::vector<T>& entries) {
  std::vector<std::pair<TopLevelKey, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(top_level_key(entries[i].name, entries[i].is_dir, i), i);
  std::sort(keys.begin(), keys.end());
  std::vector<T> sorted;
  sorted.reserve(entries.size());
  for (auto& [key, i] : keys) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

// Rule 8, the updated notes of a move: the rewritten paths in order, without the relocated ones.
std::vector<std::string> moved_updated(std::span<const std::string> rewritten,
                                       const std::unordered_set<std::string>& relocated);
// Rule 9, the updated notes of an undone move: each restored path mapped from a pair's new path
// to its old one, then left out when it is the old path of any pair.
std::vector<std::string> undo_updated(std::span<const std::string> restored,
                                      std::span<const std::pair<std::string, std::string>> moves);
// Rule 10, the stems a move searches for: the last "/" part without a trailing ".md"; empty
// ones dropped. The caller sorts and de-duplicates.
std::vector<std::string> moved_stems(std::span<const std::string> paths);

}  // namespace index
}  // namespace qv
