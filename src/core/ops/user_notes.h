// The person's own notes and folders: create, save, rename (by title or after it), create and
// rename folders, and delete notes and folders into the trash. Each checks write access before
// it touches anything and keeps the index in step.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/access.h"
#include "core/ops/moves.h"

namespace qv {

class Cortex;

// Writes `dir`/<title>.md (numbered " (n)" when taken) with a fresh front matter; the body is
// `body`, else a heading of the title. Returns the new note's path.
Result<std::string> create_note(Cortex& cortex, const Actor& actor, std::string_view dir, std::string_view title,
                                const std::optional<std::string>& body);
// Whether a save may replace what is at the note's path.
enum class SaveMode { replace, create_only };
// Replaces a note's whole text (creating it and its folders when missing); create_only never
// replaces anything and fails with Io already_exists when the name is taken. InvalidPath
// "<path> is not a .md file" for any other extension.
Status save_note(Cortex& cortex, const Actor& actor, std::string_view path, std::string_view text,
                 SaveMode mode = SaveMode::replace);
// Sets the note's title and renames its file after it. Invalid "the name is empty".
Result<Moved> rename_note(Cortex& cortex, const Actor& actor, std::string_view path, std::string_view title);
// Renames the note's file after the title it already has.
Result<Moved> rename_to_title(Cortex& cortex, const Actor& actor, std::string_view path);
// Creates the folder and its parents; returns the path without leading or trailing "/".
Result<std::string> create_folder(Cortex& cortex, const Actor& actor, std::string_view path);
// Renames a folder in place. Invalid "the name is empty", "<destination> already exists".
Result<Moved> rename_folder(Cortex& cortex, const Actor& actor, std::string_view path, std::string_view name);
// Moves an existing .md note into .trash at the same place; returns where it lies now.
Result<std::string> delete_note(Cortex& cortex, const Actor& actor, std::string_view path);
// Moves a folder into .trash at the same place; returns where it lies now.
Result<std::string> delete_folder(Cortex& cortex, const Actor& actor, std::string_view path);

namespace ops {
// Renames a note's file after the title in `text` (callers have checked access); the undo of
// the move writes `undo_text` back.
Result<Moved> rename_after_title(Cortex& cortex, std::string_view path, std::string_view text,
                                 std::optional<std::string_view> old_title, std::string_view undo_text);
}  // namespace ops

}  // namespace qv
