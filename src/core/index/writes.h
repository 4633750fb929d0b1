// The routines that write or remove index rows for other operations: removing a note with
// everything that hangs off it, recording a file stamp, the review date of a fact, and the
// heading text of a full-text row. They run on the engine's writable index with the index lock
// held; most run inside the caller's transaction or savepoint.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "core/index/index.h"
#include "core/note/note_meta.h"

namespace qv::index {

// Removes the note at `path` (its stamp, problems, full-text rows, chunks, links, tags, aliases,
// assets and notes row) inside a savepoint, then keeps the vector cache and the graph cache in
// step. A path that is not indexed only loses its stamp and problems.
Status remove_note(Index& index, std::string_view path);
// The stamp and problems of `path`, then the rows of the note at `path` (when there is one).
Status delete_note_rows(sqlite::Connection& db, std::string_view path);
// The rows of the note with `id`, its own and those that hang off it; its file stamp stays.
Status delete_note_rows_by_id(sqlite::Connection& db, std::string_view id);

// Records the stamp of `path` with the note's current content hash; returns the rows written
// (0 when the path has no notes row).
Result<std::int64_t> write_file_stamp(Index& index, std::string_view path, std::int64_t mtime_ns, std::int64_t size);

// The date a fact is due for review ("%Y-%m-%d"): `verified`, else `created` (first 10 bytes),
// plus `review_every` (default "180d"); none when anything fails to read.
std::optional<std::string> review_due(const NoteMeta& meta);
// The date plus an interval "<count><d|w|m|y>" (count: optional "+", decimal digits, at most
// 2^32-1); months keep the day, clamped to the end of a shorter month. None when the interval
// does not read or the result leaves the representable range.
std::optional<std::chrono::year_month_day> add_review_every(std::chrono::year_month_day date, std::string_view interval);

// The most bytes of tags (each with the space before it) in the heading column of one chunk's
// full-text row: every chunk of the note carries them.
inline constexpr std::size_t FTS_TAGS_LIMIT = 4096;
// The heading column of a chunk's full-text row: the heading path, then one space and the tags
// joined by spaces when the note has tags, as many tags, in order, as fit FTS_TAGS_LIMIT.
std::string fts_heading(std::string_view heading_path, std::span<const std::string> tags);
// The tags of a heading column taken one at a time in order, as fts_heading joins them: each
// with the space before it, until one does not fit.
class FtsTags {
 public:
  void add(std::string_view tag);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::size_t joined_ = 0;
};
// The title column of a note's full-text rows.
std::string_view fts_title(std::string_view title);

}  // namespace qv::index
