// The shared host's engine of one cortex: the /api operations, the asset routes and the MCP
// service over one open Cortex. The cortex itself is opened and kept (with its embedding worker
// and its watcher) by the engine start-up's EngineOpener; this module only adapts it to the
// interface the host's router calls.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "agents/host/engine.h"
#include "cli/engine.h"
#include "core/cortex.h"

namespace qv::daemon {

class HostEngine final : public host::Engine {
 public:
  explicit HostEngine(std::shared_ptr<Cortex> cortex) : cortex_(std::move(cortex)) {}

  // read_call, then run_call as the person.
  std::expected<json::Value, host::ApiError> call(std::string_view body) override;
  // Stored by the person into assets/.
  std::expected<std::string, host::ApiError> import_asset(std::string_view file_name,
                                                          std::string_view bytes) override;
  // `body` is {"path": "<cortex-relative path>"} (object or one-element array); refusals are
  // `invalid` errors with the strict reader's text.
  std::expected<std::string, host::ApiError> read_asset(std::string_view body) override;
  std::shared_ptr<host::McpService> mcp_service(const std::string& agent,
                                                host::ShutdownSignal stop) override;

 private:
  std::shared_ptr<Cortex> cortex_;
};

// The opener the host's server calls for each cortex a request names: opens (or finds) the
// cortex in `engines` and wraps it. The change publisher of the first opening is the one the
// watcher keeps. Errors: "opening cortex <path>" and its causes, joined by ": ".
host::EngineOpener host_opener(std::shared_ptr<EngineOpener> engines);

}  // namespace qv::daemon
