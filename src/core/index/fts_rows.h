// The values of the full-text rows inside SQL. The keyword index keeps no copy of its texts: it
// reads them from the view `chunks_fts_rows` over chunks, notes and tags (for snippets, and to
// remove a row's words), whose title and heading columns these functions make exactly as the
// writer makes them (writes.h): fts_title(title) cuts a title as fts_title does, and the
// aggregate fts_tags(tag) joins a note's tags, in the order given, as fts_heading appends them
// ('' for none).
#pragma once

#include "base/error.h"
#include "core/sqlite.h"

namespace qv::index {

// Registers fts_title() and fts_tags() on the connection; every connection that reads the
// keyword index's texts or writes it needs them.
Status register_fts_rows(sqlite::Connection& db);

}  // namespace qv::index
