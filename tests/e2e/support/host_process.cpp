/*
 * Runs the host on a background thread through the blocking run() and finds it by polling for the
 * endpoint it records in the data folder. That endpoint supplies the port, token and pid used for
 * requests and for stopping.
 */
#include "e2e/support/host_process.h"

#include <signal.h>

#include <thread>

#include "agents/host/percent.h"

namespace qv::testing {

namespace fs = std::filesystem;

HostProcess::HostProcess(const fs::path& folder, std::chrono::milliseconds limit) {
  RunOptions options;
  options.env = {{"HOME", (folder / "home").string()},
                 {"QUILLVANE_CONFIG_DIR", (folder / "config").string()},
                 {"QUILLVANE_DATA_DIR", (folder / "data").string()},
                 {"QUILLVANE_EMBEDDINGS", "off"},
                 {"QUILLVANE_HOST_IDLE_AFTER", std::nullopt}};
  options.limit = limit;
  run_ = std::async(std::launch::async, [options] { return run({quillvane_binary(), "mcp", "host"}, options); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  // Ends on an endpoint, after 15 seconds, or as soon as the host has exited. wait_for doubles as
  // the 50 ms pause between reads.
  while (!endpoint_ && std::chrono::steady_clock::now() < until &&
         run_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    endpoint_ = host::read_endpoint(folder / "data");
  }
}

HostProcess::~HostProcess() { stop(); }

std::string HostProcess::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(endpoint_ ? *host::endpoint_port(*endpoint_) : 0) + std::string(path);
}

http::Headers HostProcess::headers(const fs::path& cortex) const {
  return {{"authorization", "Bearer " + (endpoint_ ? endpoint_->token : std::string())},
          {"x-quillvane-cortex", host::percent_encode(cortex.string())}};
}

RunResult HostProcess::stop() {
  // A future can be read only once, so the result is kept for later calls, including the
  // destructor's.
  if (!result_) {
    if (endpoint_) ::kill(static_cast<pid_t>(endpoint_->pid), SIGTERM);
    result_ = run_.get();
  }
  return *result_;
}

}  // namespace qv::testing
