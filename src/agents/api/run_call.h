// Performing one `/api` operation against a cortex: the one core operation its op names, as the
// person (except `write_memory`, which writes as the agent "quillvane-app"), with the result as a
// JSON value or the error as an ApiError.
#pragma once

#include <expected>
#include <string_view>

#include "agents/api/call.h"
#include "agents/host/api_error.h"
#include "mcp/json_reader.h"

namespace qv {
class Cortex;
}

namespace qv::host {

// Blocking (file and index work); keeps no state; many may run at once, also for one cortex.
std::expected<json::Value, ApiError> run_call(Cortex& cortex, Call call);

// The text every save conflict reads: the path as sent, then " changed on disk since this edit
// started".
ApiError save_conflict(std::string_view path);

}  // namespace qv::host
