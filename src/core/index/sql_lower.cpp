/*
 * Overrides SQLite's lower() per connection with a callback that hands each non-NULL value's UTF-8
 * text to unicode::lower.
 */
#include "core/index/sql_lower.h"

#include <sqlite3.h>

#include "base/unicode.h"

namespace qv::index {
namespace {

void sql_lower(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // Fetched before the byte count below: this call may convert the value to UTF-8 text, and the
  // count must measure that form.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const std::string out =
      unicode::lower(std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
  // SQLITE_TRANSIENT makes SQLite copy the bytes, as out is destroyed on return.
  sqlite3_result_text64(ctx, out.data(), out.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

}  // namespace

Status register_sql_lower(sqlite::Connection& db) {
  const int rc = sqlite3_create_function_v2(db.raw(), "lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                            sql_lower, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return fail(CoreError::sqlite(db.error_message()));
  return {};
}

}  // namespace qv::index
