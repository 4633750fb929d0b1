// Giving the disk back the room of removed notes. SQLite keeps the pages a deletion frees inside
// the database file for later writes, so an index whose large notes were deleted would go on
// taking their room, on a disk that may have been freed for just that.
#pragma once

#include "core/index/index.h"

namespace qv::index {

// When at least a quarter of the database file, and at least 1 MiB, is free pages, rewrites the
// full-text index without the entries of removed notes and the file without its free pages
// (VACUUM), and cuts the log back to nothing. Call it after notes were removed,
// with no transaction open. The in-memory caches are dropped, since the rewrite may renumber the
// notes' rows. Failures are ignored: the free pages then stay for later writes.
void give_back_free_pages(Index& index);

}  // namespace qv::index
