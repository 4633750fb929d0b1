// How note operations put note files on disk without losing anyone's work:
// - a new note never replaces an existing file: it is created under a name that is free (no
//   file, no link, and no name that differs only in letter case), and when another writer takes
//   that name first, the next free name or number is taken;
// - a read-modify-write of an existing note holds a per-path lock of this process and checks,
//   just before the replace, that the file still holds what was read; when it changed (an
//   editor, another process), the change is made again on the new text.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/access.h"

namespace qv {
class Cortex;

namespace ops {

// Whether the cortex-relative path is taken: something exists at it (a dangling link counts),
// or its folder holds a name that differs from it only in letter case. Links resolve by
// lower-cased names, so on a case-sensitive file system "Plan.md" and "plan.md" would be two
// notes that no link can tell apart. A clash with the note at `self` (the same device and inode:
// a file being renamed to another letter case) does not count. A path through a link is not
// taken: writing there is refused with the link's error.
bool name_taken(const Cortex& cortex, std::string_view rel, std::string_view self = {});

// Makes the content of a new note for its chosen heading (the file name without ".md").
using TextFor = std::function<std::string(std::string_view heading)>;

// Creates `folder`/`stem`.md, else `stem` (1).md, (2).md, ... at the first free name.
// Returns the cortex-relative path. Errors: InvalidPath when the name does not resolve; Io.
Result<std::string> create_free_note(const Cortex& cortex, std::string_view folder, std::string_view stem,
                                     const TextFor& text_for);
// Creates `folder`/NNNN stem.md with the next running number of `kind` (Part of the index's
// numbering: after the highest indexed number, past any file on disk). Returns the path.
Result<std::string> create_numbered_note(Cortex& cortex, Folder kind, std::string_view folder,
                                         std::string_view title, const TextFor& text_for);

// Rewrites an existing note: reads it, applies `change`, and replaces the file when the text on
// disk is still the one read; retried when it changed meanwhile. An unchanged text is not
// written. Errors: those of reading,
// `change` and writing.
Status rewrite_note(const Cortex& cortex, std::string_view rel,
                    const std::function<Result<std::string>(std::string_view text)>& change);

}  // namespace ops
}  // namespace qv
