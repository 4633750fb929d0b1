// The table of the twelve memory tools: name, description, input schema and route, in the
// order in which it is built. The table is rebuilt for every listing and call (it is only
// fixed texts and shared references); each record's input schema is generated once per process
// and shared.
#pragma once

#include <functional>
#include <vector>

#include "agents/tools/memory_server.h"

namespace qv::server {

// Reads the call's arguments into the tool's record and runs its handler. A reading error is
// the JSON-RPC error -32602 "failed to deserialize parameters: " and the reader's text.
using ToolRoute = std::function<ToolOutcome(const MemoryServer&, const json::Value& arguments)>;

struct ToolEntry {
  ToolDefinition definition;
  ToolRoute route;
};

std::vector<ToolEntry> tool_router();

// True for the five tools that only read the cortex (wake_up, search_memory, get_note,
// list_recent, related): running one of them twice changes nothing, so a caller that cannot
// tell whether a call arrived may send it again.
bool reads_only(std::string_view tool);

// The published schema of a record: its schema followed by "title" (the record's name) and
// "$schema" (the draft 2020-12 meta-schema).
json::Value published_schema(json::Value schema, std::string_view title);

}  // namespace qv::server
