// The host's one request handler: path, origin, bearer token and cortex header are checked in
// this order, then the request goes to MCP (/mcp), the operation API (POST /api), the change
// events (GET /api/events) or the asset routes. It never fails: every problem is a reply.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "agents/host/api_error.h"
#include "agents/host/http.h"
#include "agents/host/state.h"

namespace qv::host {

boost::asio::awaitable<Response> route_request(std::shared_ptr<HostState> state, Request& request);

// The engine of a cortex, opened on first use. Concurrent first requests for one cortex share
// one opening; a failed opening stores nothing, so the next request tries again.
boost::asio::awaitable<Opened> engine_for(std::shared_ptr<HostState> state,
                                          const std::filesystem::path& cortex);

// Opens the engine of the cortex at `path` as a request naming it would; the outcome stays in
// the engine table (a failure leaves nothing).
boost::asio::awaitable<Opened> open_engine(std::shared_ptr<HostState> state, std::string path);

// The change channel of a cortex, made on first use.
std::shared_ptr<ChangeChannel> change_channel(HostState& state, const std::filesystem::path& cortex);

// A plain reply: the status and the text, with no content type.
Response text_response(unsigned status, std::string text);
// A compact JSON reply with content-type application/json.
Response json_response(unsigned status, const json::Value& value);
// The ApiError as compact JSON with the status of its kind.
Response error_response(const ApiError& error);

// The agent name of x-quillvane-client: its value when it is visible ASCII (tab allowed, empty
// allowed), else none.
std::optional<std::string> client_name(const Request& request);

// The path of a request target: without the query, only the path of an absolute-form target.
std::string_view target_path(std::string_view target);

}  // namespace qv::host
