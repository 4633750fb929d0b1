// Letter case beyond ASCII inside SQL. SQLite's built-in lower() folds ASCII letters only, so a
// note tagged "Übung" would never match the tag filter "übung"; every index connection replaces
// lower() with the full Unicode lower-casing that search and chunking use.
#pragma once

#include "base/error.h"
#include "core/sqlite.h"

namespace qv::index {

// Registers lower(X) on the connection: text is lower-cased with unicode::lower, NULL stays
// NULL, other values are lower-cased in their text form (as the built-in does).
Status register_sql_lower(sqlite::Connection& db);

}  // namespace qv::index
