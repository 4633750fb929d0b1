// The session briefing: what the cortex holds in force at the start of an agent session (facts,
// decisions, recent memories, facts due for a recheck, the most used tags), read from the index
// under one holding of its lock so that the lists describe one state.
#pragma once

#include <cstddef>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "core/index/graph.h"
#include "core/index/records.h"

namespace qv {
class Cortex;

struct Briefing {
  std::vector<NoteSummary> facts;            // valid, path order, at most k
  std::vector<NoteSummary> decisions;        // accepted, newest number first, at most k
  std::vector<NoteSummary> recent_memories;  // newest first, at most k (1..200 asked for)
  std::vector<NoteSummary> facts_due;        // needs-review, path order, all
  std::vector<TagCount> tags;                // most used first, at most 30
  bool operator==(const Briefing&) const = default;
};

// JSON keys in field order; every list always present.
void to_json(nlohmann::ordered_json& j, const Briefing& b);

// Builds the briefing with k items of each kind. Errors: Sqlite. Changes nothing.
Result<Briefing> briefing(Cortex& cortex, std::size_t k);

}  // namespace qv
