// Moves of notes and folders with their links, and the one-step undo of the last move. Every
// relocation (a move into a folder, the renames of notes and folders) goes through
// ops::move_with_links, which moves the files, brings the index in step, rewrites the links
// that pointed at what moved, and remembers it all in the cortex's last-move slot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "core/access.h"

namespace qv {
class Cortex;

// The result of a move, a rename or an undo.
struct Moved {
  std::string path;                   // where the note or folder is now
  std::vector<std::string> updated;   // other notes whose links were rewritten (or restored)
  std::optional<std::uint64_t> undo;  // the number that undoes it; none when nothing moved, and for an undo
  bool operator==(const Moved&) const = default;
};
// JSON keys path, updated, undo (null when none).
void to_json(nlohmann::ordered_json& j, const Moved& m);

namespace ops {

// One note a move changed.
struct Rewrite {
  std::string path;    // after the move
  std::string before;  // its text before (or the text the undo writes back)
  std::string after;   // the text the move wrote
};

// The record of the last move of an open cortex.
struct LastMove {
  std::string from, to;
  std::vector<std::pair<std::string, std::string>> moved;  // old, new path of every moved file
  std::vector<Rewrite> rewritten;                          // in the order changed
  std::uint64_t id = 0;
};

// For each file: (file, `to` followed by the file without its first len(`from`) bytes).
std::vector<std::pair<std::string, std::string>> rebase_path(const std::vector<std::string>& files,
                                                             std::string_view from, std::string_view to);

// Moves a note or folder from `from` to `to` (callers check access), re-indexes, rewrites links
// and records the move for undo. `old_title` lets links written with a renamed note's old title
// follow; `undo_text` is what an undo writes back into the moved note.
Result<Moved> move_with_links(Cortex& cortex, std::string_view from, std::string_view to,
                              std::optional<std::string_view> old_title = std::nullopt,
                              std::optional<std::string_view> undo_text = std::nullopt);

}  // namespace ops

// Moves a note or folder into the folder `to` ("" or "/" for the root).
// Errors: access refusals; NotFound; InvalidPath "<path> is not a .md file"; Invalid "a folder
// can't go inside itself", "<name> already exists in <folder|the cortex>"; those of the move.
Result<Moved> move_path(Cortex& cortex, const Actor& actor, std::string_view path, std::string_view to);

// The common check of folder operations: Invalid "not a folder" for an empty path, the access
// rule for a file inside it, InvalidPath, NotFound when it is not an existing folder.
Status check_move(const Cortex& cortex, const Actor& actor, std::string_view folder);

// Takes back the last move when `id` is its number. Notes edited since the move keep their edit.
// Errors: Invalid "that can no longer be undone", "<from> exists again"; access; NotFound; Io.
Result<Moved> undo_move(Cortex& cortex, const Actor& actor, std::uint64_t id);

}  // namespace qv
