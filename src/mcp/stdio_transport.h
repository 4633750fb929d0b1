// MCP over a pair of file descriptors (standard input and output): one compact JSON message per
// line each way, nothing else on the output. Requests run concurrently, each on the thread that
// read it, which first hands the reading on to another, so responses may leave in another order
// than their requests came; `initialize` is answered before the next line is read, so later
// requests see the negotiated session.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>

#include "mcp/server.h"

namespace qv::mcp {

// Serves `session` until `in_fd` reaches its end, then waits at most `grace` for the requests
// still running. True when none is left; false when some still run on `session`, which the
// caller must then keep alive (a process ends instead). Lines that are not JSON are answered
// with -32700 and a null id. A line longer than `line_limit` bytes is not kept: the rest of it is
// read past, and it is answered with -32600 "message too large: …" and its request's id (null
// when it has none). A closed output ends nothing: responses that cannot be written are dropped.
bool serve_stdio(Session& session, int in_fd, int out_fd,
                 std::chrono::milliseconds grace = std::chrono::milliseconds::max(),
                 std::size_t line_limit = std::numeric_limits<std::size_t>::max());

}  // namespace qv::mcp
