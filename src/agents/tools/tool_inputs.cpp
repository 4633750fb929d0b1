/*
 * Turns optional tool arguments into the definite values the core operations take, filling gaps
 * with defaults and clamping or rejecting some of the values given.
 */
#include "agents/tools/tool_inputs.h"

#include <algorithm>

namespace qv::server {

namespace {
constexpr std::uint64_t kDefaultLimit = 10;
constexpr std::uint64_t kBriefingMax = 50;
}  // namespace

std::uint64_t briefing_limit(std::optional<std::uint64_t> k) {
  return std::clamp<std::uint64_t>(k.value_or(kDefaultLimit), 1, kBriefingMax);
}

SearchQuery search_query(SearchParams params) {
  SearchQuery q;
  q.query = std::move(params.query);
  q.k = params.k.value_or(kDefaultLimit);
  q.folder = std::move(params.folder);
  q.include_history = params.include_history.value_or(false);
  q.tags = std::move(params.tags).value_or(std::vector<std::string>{});
  // Absence becomes 0.0 before the clamp, so 1.7 ends as 1.0 and -0.2 as 0.0.
  q.min_relevance = std::clamp(params.min_relevance.value_or(0.0), 0.0, 1.0);
  q.expand = false;
  return q;
}

Result<std::optional<Folder>> recent_folder(const std::optional<std::string>& folder) {
  // A success holding an empty optional means no folder was chosen; it is distinct from the failed
  // Result below, so callers test the Result first.
  if (!folder || folder->empty()) return std::optional<Folder>{};
  auto kind = index::folder_kind_from_name(*folder);
  if (!kind) return fail(CoreError::invalid("unknown folder " + *folder));
  return kind;
}

std::uint64_t recent_limit(std::optional<std::uint64_t> k) { return k.value_or(kDefaultLimit); }

}  // namespace qv::server
