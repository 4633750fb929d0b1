// A `quillvane mcp host` of this build running in the background for one test, with its own
// home, config and data folders in the test's folder and no idle exit. It is stopped with
// SIGTERM when dropped; its whole run is bounded by a time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "agents/host/endpoint.h"
#include "e2e/support/run.h"
#include "mcp/http_client.h"

namespace qv::testing {

class HostProcess {
 public:
  // Starts the host and waits (at most 15 s) for its server.json; endpoint() is none when it
  // did not come.
  explicit HostProcess(const std::filesystem::path& folder,
                       std::chrono::milliseconds limit = std::chrono::minutes(5));
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  const std::optional<host::Endpoint>& endpoint() const { return endpoint_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path) const;
  // The bearer token and the percent-encoded cortex header of a request about `cortex`.
  http::Headers headers(const std::filesystem::path& cortex) const;
  // Sends SIGTERM (once) and returns how the host ended.
  RunResult stop();

 private:
  std::optional<host::Endpoint> endpoint_;
  std::future<RunResult> run_;
  std::optional<RunResult> result_;
};

}  // namespace qv::testing
