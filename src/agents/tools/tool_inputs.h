// What the reading tools hand to the core: the meaning the tools give to absent arguments, and
// the bounds they apply before the core applies its own. The parameter records carry no
// defaults; these functions are the one place where absence becomes a value.
#pragma once

#include <cstdint>
#include <optional>

#include "agents/tools/params.h"
#include "base/error.h"
#include "core/access.h"
#include "core/query/search_query.h"

namespace qv::server {

// wake_up: 10 when absent; 0 is taken as 1 and anything above 50 as 50.
std::uint64_t briefing_limit(std::optional<std::uint64_t> k);

// search_memory: the query unchanged; no tags, no folder, 10 hits, relevance 0 and no history
// when absent; the relevance clamped into 0..1; never expanded.
SearchQuery search_query(SearchParams params);

// list_recent: absent or "" is every folder; otherwise exactly one of the five folder words,
// else Invalid "unknown folder <text>".
Result<std::optional<Folder>> recent_folder(const std::optional<std::string>& folder);
// list_recent: 10 when absent (the recent-notes query bounds it).
std::uint64_t recent_limit(std::optional<std::uint64_t> k);

}  // namespace qv::server
