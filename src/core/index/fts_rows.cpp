/*
 * Registers two SQL functions that hand their arguments to the writer's own title and tag code, so
 * both sides build the same text. The aggregate keeps one pointer to a heap FtsTags in SQLite's
 * aggregate context: the step call makes the object at a group's first row, and the final call
 * copies its text out and deletes it.
 */
#include "core/index/fts_rows.h"

#include <sqlite3.h>

#include <new>
#include <string_view>

#include "core/index/writes.h"

namespace qv::index {
namespace {

std::string_view text_of(sqlite3_value* v) {
  // Taken before the byte count, as this call may convert the value to UTF-8 and change its size.
  // An SQL NULL gives a null pointer, hence an empty view.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

void title_function(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view title = fts_title(text_of(argv[0]));
  sqlite3_result_text64(ctx, title.data(), title.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// The aggregate's state in SQLite's context: the joined tags, made at the first tag.
FtsTags** tags_state(sqlite3_context* ctx, int bytes) {
  return static_cast<FtsTags**>(sqlite3_aggregate_context(ctx, bytes));
}

void tags_step(sqlite3_context* ctx, int, sqlite3_value** argv) {
  FtsTags** tags = tags_state(ctx, sizeof(FtsTags*));
  if (tags != nullptr && *tags == nullptr) *tags = new (std::nothrow) FtsTags;
  if (tags == nullptr || *tags == nullptr) {
    sqlite3_result_error_nomem(ctx);
    return;
  }
  (*tags)->add(text_of(argv[0]));
}

void tags_final(sqlite3_context* ctx) {
  // Zero bytes allocates nothing, so a group that had no step gives null here and ends as ''.
  FtsTags** tags = tags_state(ctx, 0);
  if (tags == nullptr || *tags == nullptr) {
    sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
    return;
  }
  const std::string& text = (*tags)->text();
  sqlite3_result_text64(ctx, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  delete *tags;
  *tags = nullptr;
}

}  // namespace

Status register_fts_rows(sqlite::Connection& db) {
  // Innocuous: the view that uses them is part of the schema.
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (sqlite3_create_function_v2(db.raw(), "fts_title", 1, flags, nullptr, title_function, nullptr, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_create_function_v2(db.raw(), "fts_tags", 1, flags, nullptr, nullptr, tags_step, tags_final, nullptr) !=
          SQLITE_OK) {
    return fail(CoreError::sqlite(db.error_message()));
  }
  return {};
}

}  // namespace qv::index
