// Link rewriting after a move: which links of a note point at a moved note or file, and the
// exact text that makes each point at the new place. Wiki links ([[Plan]], [[projects/Plan]],
// embeds) follow by name or by path; Markdown links ([p](../Plan.md)) by path relative to the
// note or to the root, and the relative links inside moved notes follow their new folder.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/regex.h"

namespace qv::links {

// What one move changed.
struct MoveMap {
  std::map<std::string, std::string> paths;  // old cortex-relative path → new path, every moved file
  std::map<std::string, std::string> keys;   // link key (note::path_stem form) → new file stem
};

// The text with every affected link rewritten, or none when no link had to change. `old_path`
// is where the note was before the move, `current_path` where it is now. Code is left alone.
std::optional<std::string> resolve_links(std::string_view text, std::string_view old_path,
                                         std::string_view current_path, const MoveMap& map);

// The relative path from `folder` to `target` ("a/b", "a/c/x.md" → "../c/x.md").
std::string rewrite_target(std::string_view folder, std::string_view target);

// A running search of `paths` for old paths that, lower-cased, equal `lower` or end with
// "/" + `lower`; each call continues after the previous hit.
class KeySearch {
 public:
  explicit KeySearch(const std::map<std::string, std::string>& paths) : it_(paths.begin()), end_(paths.end()) {}
  std::optional<std::pair<std::string, std::string>> next(std::string_view lower, std::string_view suffix);

 private:
  std::map<std::string, std::string>::const_iterator it_, end_;
};
std::optional<std::pair<std::string, std::string>> find_by_key(KeySearch& search, std::string_view lower,
                                                               std::string_view suffix);

// A pattern matching (anywhere, in any letter case) every text that could hold a link the move
// affects; none when there are no terms, more than 5000, or it does not compile.
std::optional<Regex> mention_pattern(const MoveMap& map);

}  // namespace qv::links

namespace qv::ops {
// Each term as a literal pattern piece; a space also matches "%20".
std::vector<std::string> encode_link_path(const std::vector<std::string>& terms);
}  // namespace qv::ops
