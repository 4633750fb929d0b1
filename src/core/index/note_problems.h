// What the index knows of the note files it could not take as they are: a file it could not read
// (not UTF-8, a binary file named .md), whose earlier rows, if any, stay; and a note whose front
// matter it could not read, indexed without its keys. `status` and `doctor` name them, so that a
// note is never silently missing from search. They live in the table note_problems, beside the
// index's own tables; an index without it (written by an older build) has none to tell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/index/index.h"
#include "core/sqlite.h"

namespace qv::index {

struct NoteProblem {
  std::string path;     // cortex-relative
  std::string problem;  // "not read: not valid UTF-8", "front matter not read: duplicate key at line 2 column 1"
  bool operator==(const NoteProblem&) const = default;
};

// Creates the table in a writable index that lacks it.
Status add_note_problems(sqlite::Connection& db);

// Why a file could not be read, as its problem says it.
std::string unread_reason(const CoreError& error);
// Records that the file at `path` could not be read.
Status record_unread(sqlite::Connection& db, std::string_view path, std::string_view reason);
// Whether any file is recorded as unread, and forgetting one that has now been read.
Result<bool> any_unread(sqlite::Connection& db);
Status forget_unread(sqlite::Connection& db, std::string_view path);
// The front-matter problem of the note at `path`, written with the note's rows: the reader's
// message, or none to clear it.
Status set_frontmatter_problem(sqlite::Connection& db, std::string_view path, const std::optional<std::string>& message);
// Forgets every problem of `path`, whose note is gone.
Status forget_problems(sqlite::Connection& db, std::string_view path);

// Every problem, in path order (a file may have one of each kind).
Result<std::vector<NoteProblem>> note_problems(Index& index);
// The paths that have a problem, each once.
Result<std::vector<std::string>> problem_paths(Index& index);

}  // namespace qv::index
