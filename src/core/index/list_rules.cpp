/*
 * Small rules over paths and names: which files count as notes, what a tree shows, the sort key of
 * a top-level entry, and which paths or stems to report after a move or its undo. The functions
 * keep no state between calls and answer from their arguments. One extension test, is_md, serves
 * the sync, the trash and has_md_extension alike, while moved_stems strips its suffix by a
 * stricter rule of its own.
 */
#include "core/index/list_rules.h"

#include <unordered_map>

#include "base/unicode.h"
#include "base/utf8.h"
#include "core/access.h"
#include "core/cortex.h"
#include "core/note/path_text.h"

namespace qv::index {

namespace {

// Cuts at either kind of slash; a path that ends in one gives an empty name.
std::string_view last_component(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// Only the text after the last dot counts, in any case: "a.MD" passes, "a.md.txt" does not, and a
// bare ".md" does.
bool is_md(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  return ext.size() == 2 && (ext[0] == 'm' || ext[0] == 'M') && (ext[1] == 'd' || ext[1] == 'D');
}

}  // namespace

bool has_md_extension(std::string_view path) { return is_md(last_component(path)); }

std::optional<std::string> sync_note_path(const Cortex& cortex, const core::WalkEntry& entry) {
  if (!entry.is_file() || !is_md(entry.path.filename().native())) return std::nullopt;
  auto rel = core::relative_path(cortex, entry.path);
  if (!rel || rel->empty()) return std::nullopt;
  // The folder is judged from the cortex-relative path, so this has to follow the conversion
  // above.
  if (folder_kind(*rel) == Folder::assets) return std::nullopt;
  return rel;
}

bool keep_trash_file(const core::WalkEntry& entry) {
  const std::string name = entry.path.filename().native();
  return entry.is_file() && is_md(name) && !name.starts_with('.');
}

bool keep_tree_entry(const std::filesystem::path& name) {
  const std::string& n = name.native();
  // A dot name that is not valid UTF-8 is kept, as is an empty one.
  return !(utf8::valid(n) && !n.empty() && n.front() == '.');
}

// A directory "facts" at position 4 gives {2, false, "facts", 4}, a file of that name {3, true,
// "facts", 4}. The special names match by exact case, so a directory "Facts" has rank 3.
TopLevelKey top_level_key(std::string_view name, bool is_dir, std::size_t position) {
  int rank = 3;
  if (is_dir) {
    if (name == "memory") rank = 0;
    else if (name == "decisions") rank = 1;
    else if (name == "facts") rank = 2;
    else if (name == "assets") rank = 99;
  }
  return {rank, !is_dir, unicode::lower(name), position};
}

std::vector<std::string> moved_updated(std::span<const std::string> rewritten,
                                       const std::unordered_set<std::string>& relocated) {
  std::vector<std::string> out;
  for (const auto& p : rewritten) {
    if (!relocated.contains(p)) out.push_back(p);
  }
  return out;
}

// With the move a.md to b.md, a restored b.md maps back to a.md, which is an old path, and is
// dropped; a restored c.md, in no move, is reported. Both containers hold views into `moves`, so
// they must not outlive it.
std::vector<std::string> undo_updated(std::span<const std::string> restored,
                                      std::span<const std::pair<std::string, std::string>> moves) {
  std::unordered_map<std::string_view, std::string_view> back;
  std::unordered_set<std::string_view> old_paths;
  for (const auto& [from, to] : moves) {
    back.try_emplace(to, from);
    old_paths.insert(from);
  }
  std::vector<std::string> out;
  for (const auto& p : restored) {
    const auto it = back.find(p);
    const std::string_view path = it == back.end() ? std::string_view(p) : it->second;
    if (!old_paths.contains(path)) out.emplace_back(path);
  }
  return out;
}

std::vector<std::string> moved_stems(std::span<const std::string> paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    const auto slash = p.rfind('/');
    std::string_view stem = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
    // Exact case here: "x/A.md" gives "A", but "x/A.MD" stays "A.MD". Equal stems from different
    // folders are each kept.
    if (stem.ends_with(".md")) stem.remove_suffix(3);
    if (!stem.empty()) out.emplace_back(stem);
  }
  return out;
}

}  // namespace qv::index
