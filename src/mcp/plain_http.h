// HTTP/1.1 over the client's own TCP connections, for plain http to this machine's loopback
// address. A call to the program's own host (`mcp serve`'s every tool call) is small and close
// by: libcurl's set-up of each request, and the head and body it sends apart, are most of what
// the client spends on it. Same contract as http::exchange: connections are kept and reused, a
// request is never sent twice, and a failure tells whether the request may have reached the
// server.
#pragma once

#include <expected>
#include <string_view>

#include "mcp/http_client.h"

namespace qv::http::plain {

// Whether this client serves `url`: http to 127.0.0.1, [::1] or localhost, without user info.
bool serves(std::string_view url);

// One exchange; `on_data` null collects the body into the response. A URL this client does not
// serve fails, unsent.
std::expected<Response, Failure> exchange(const Request& request, const BodySink* on_data);

}  // namespace qv::http::plain
