// The shared host's engine of one cortex.
#include "cli/host_engine.h"

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "agents/api/call.h"
#include "agents/api/fields.h"
#include "agents/api/run_call.h"
#include "agents/host/mcp_service.h"
#include "core/access.h"
#include "mcp/json_fields.h"

namespace qv::daemon {
namespace {

// Gives a parser's or field reader's text the `invalid` kind, so read_asset reports a malformed
// body and a wrong field in the same way.
host::ApiError invalid(std::string text) {
  return host::ApiError::make(host::ApiErrorKind::invalid, std::move(text));
}


}  // namespace

// A body that read_call refuses returns its error here, before the cortex is touched.
std::expected<json::Value, host::ApiError> HostEngine::call(std::string_view body) {
  auto call = host::read_call(body);
  if (!call) return std::unexpected(std::move(call.error()));
  return host::run_call(*cortex_, std::move(*call));
}

std::expected<std::string, host::ApiError> HostEngine::import_asset(std::string_view file_name,
                                                                    std::string_view bytes) {
  auto stored = cortex_->import_asset(Actor::human(), file_name, bytes);
  if (!stored) return std::unexpected(host::api_error_from(stored.error()));
  return std::move(*stored);
}

std::expected<std::string, host::ApiError> HostEngine::read_asset(std::string_view body) {
  auto value = json::parse(body);
  if (!value) return std::unexpected(invalid(value.error().text()));
  std::string path;
  // The reader writes through a reference into `path`, which is why `path` is declared first and
  // is used only after read_record has succeeded. A value that isn't a string ends as an `invalid`
  // error.
  const std::array fields{host::Field{"path", true, true, [&](const host::Member& m) -> std::expected<void, std::string> {
                            auto text = json::read_string(m.value);
                            if (!text) return std::unexpected(std::move(text.error()));
                            path = std::move(*text);
                            return {};
                          }}};
  const host::Member whole{"", std::move(*value), body};
  if (auto read = host::read_record(whole, fields, "struct ReadAsset"); !read)
    return std::unexpected(invalid(std::move(read.error())));
  auto bytes = cortex_->read_asset(path);
  if (!bytes) return std::unexpected(host::api_error_from(bytes.error()));
  return std::move(*bytes);
}

std::shared_ptr<host::McpService> HostEngine::mcp_service(const std::string& agent, host::ShutdownSignal stop) {
  return host::make_mcp_service(cortex_, agent, std::move(stop));
}

// The returned function holds its own share of `engines`, so it keeps working after the caller
// lets go of its pointer.
host::EngineOpener host_opener(std::shared_ptr<EngineOpener> engines) {
  return [engines = std::move(engines)](const std::filesystem::path& cortex,
                                        host::ChangePublisher publisher) -> host::Opened {
    // The publisher moves into the callback, which hands on the list of changed paths as it comes.
    auto opened = engines->open(
        cortex, [publisher = std::move(publisher)](const std::vector<std::string>& paths) { publisher(paths); });
    if (!opened) {
      std::string text = opened.error().message;
      // The host's side takes one string, so the causes are flattened in order: message "opening
      // cortex /n" with cause "denied" becomes "opening cortex /n: denied".
      for (const auto& cause : opened.error().causes) text += ": " + cause;
      return std::unexpected(std::move(text));
    }
    // Each successful call makes a new wrapper around the cortex pointer that `engines` returned.
    return std::make_shared<HostEngine>(std::move(*opened));
  };
}

}  // namespace qv::daemon
