// What the host serves for one cortex. The engine start-up (the host command's opener) builds
// an Engine per cortex; the router only calls this interface, on the host's blocking threads for
// the /api work and on its connection threads for /mcp.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agents/host/api_error.h"
#include "agents/host/http.h"
#include "agents/host/shutdown_signal.h"
#include "mcp/json_reader.h"

namespace qv::host {

// One MCP streamable-HTTP service: the sessions of one cortex and agent name.
class McpService {
 public:
  virtual ~McpService() = default;
  // Serves one /mcp request (already authorised) and returns the response unchanged.
  virtual boost::asio::awaitable<Response> handle(Request& request) = 0;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // POST /api: reads the call in `body` and runs it as the API's actor. Blocking.
  virtual std::expected<json::Value, ApiError> call(std::string_view body) = 0;
  // POST /api/assets/import: stores `bytes` under a name made from `file_name`; returns the
  // stored cortex-relative path. Blocking.
  virtual std::expected<std::string, ApiError> import_asset(std::string_view file_name,
                                                            std::string_view bytes) = 0;
  // POST /api/assets/read: reads the {"path": ...} body and returns the file's bytes. Blocking.
  virtual std::expected<std::string, ApiError> read_asset(std::string_view body) = 0;
  // A new MCP service whose sessions act as `agent`; it ends its sessions when `stop` triggers.
  virtual std::shared_ptr<McpService> mcp_service(const std::string& agent, ShutdownSignal stop) = 0;
};

// Hands one batch of changed cortex-relative paths ("/" between components) to the cortex's
// event streams; an empty batch says anything may have changed. Called from the engine's
// threads; never blocks.
using ChangePublisher = std::function<void(std::vector<std::string> paths)>;

// An opened engine, or why it could not be opened (the error with its causes joined by ": ").
using Opened = std::expected<std::shared_ptr<Engine>, std::string>;

// Opens the engine of the cortex at `cortex` (the canonical path of the request's cortex
// header). Called on a blocking thread, at most once at a time per cortex path, and again
// after a failure.
using EngineOpener = std::function<Opened(const std::filesystem::path& cortex, ChangePublisher publisher)>;

}  // namespace qv::host
