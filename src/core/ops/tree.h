// The cortex tree: the folder view of a cortex that the desktop explorer shows. Every visible
// folder, every note, and every file of `assets`, as nested TreeEntry records listed from the disk
// (so it shows what is there before the index catches up), notes ordered newest first by the
// created dates of the index.
#pragma once

#include <filesystem>
#include <unordered_map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "core/access.h"

namespace qv {

class Cortex;

struct TreeEntry {
  std::string path;  // cortex-relative, "/" separators
  std::string name;  // the last component (not UTF-8 bytes become U+FFFD)
  bool is_dir = false;
  Folder folder = Folder::user;
  std::vector<TreeEntry> children;  // empty for a file

  bool operator==(const TreeEntry&) const = default;
};

// {"path", "name", "is_dir", "folder", "children"} in this order; `folder` as its name.
void to_json(nlohmann::ordered_json& j, const TreeEntry& e);

namespace ops {

// The top level of the cortex, each folder with its whole subtree: memory, decisions, facts, the
// user's folders, the top-level notes, and assets last. Never fails: unreadable folders and
// entries are left out.
std::vector<TreeEntry> tree_listing(const Cortex& cortex);
// The entries of one folder (absolute path): dot-names hidden, folders first, then by the Unicode
// lower-cased name; each folder with its subtree. Empty when the folder cannot be read.
std::vector<TreeEntry> tree_children(const Cortex& cortex, const std::filesystem::path& folder);
// One entry's record, or none when it is left out (outside the cortex, or a file that is neither
// a note nor an asset). A link to a folder counts as a file.
std::optional<TreeEntry> tree_entry(const Cortex& cortex, const std::filesystem::directory_entry& entry);
// Below the top level, orders every list stably: folders, then notes with a created date (newest
// first), then the rest. The top-level list keeps its order.
void order_by_created(std::vector<TreeEntry>& top, const std::unordered_map<std::string, std::string>& created);

}  // namespace ops
}  // namespace qv
