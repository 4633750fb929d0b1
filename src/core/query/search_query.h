// A search request as agents, the host and the command line make it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct SearchQuery {
  std::string query;                   // in the query language; required
  std::uint64_t k = 10;                // hits wanted; used clamped to 1..100
  std::optional<std::string> folder;   // only notes under this folder
  bool include_history = false;        // also retired, superseded and deprecated notes
  std::vector<std::string> tags;       // every tag must be on the note ("#" and letter case ignored)
  double min_relevance = 0;            // hits below this relevance are dropped
  bool expand = false;                 // widen the search with related terms
};

}  // namespace qv
