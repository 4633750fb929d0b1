/*
 * Posts requests to the local host process and recovers when its address or token has gone stale.
 * send takes the record from endpoint and, on failure, first has it read again, then runs the
 * starter, then gives up. Each retry sets refreshed or started, and neither is ever cleared, so
 * the loop makes at most three passes. The mutex guards the cached record only; the starter and
 * the exchanges run without it.
 */
#include "agents/client/client.h"

#include <chrono>
#include <limits>

#include "agents/host/percent.h"
#include "base/utf8.h"
#include "core/folders.h"
#include "platform/process.h"

namespace qv::client {

namespace {

constexpr std::string_view kNoHost = "no host is running";

// The token goes only to a loopback host whose process runs: a server.json that names another
// address, or a dead process whose port someone else may have taken, counts as no host.
bool trustworthy(const host::Endpoint& e) {
  // The upper bound is tested before the cast, which could otherwise turn a large process id
  // negative.
  return e.url.starts_with("http://127.0.0.1:") && host::endpoint_port(e) && e.pid != 0 &&
         e.pid <= static_cast<std::uint32_t>(std::numeric_limits<int>::max()) &&
         platform::pid_alive(static_cast<int>(e.pid));
}

}  // namespace

Client::Client(std::filesystem::path host_folder, const std::filesystem::path& cortex)
    : host_folder_(std::move(host_folder)), cortex_header_(host::percent_encode(cortex.string())) {
  // Only remembered here; send returns it as the error of every request.
  if (auto usable = core::check_cortex_path(cortex); !usable) unusable_ = usable.error().message();
}

std::string base_url(const host::Endpoint& endpoint) {
  std::string_view url = endpoint.url;
  if (url.ends_with("/mcp")) url.remove_suffix(4);
  return std::string(url);
}

Result<host::Endpoint> Client::endpoint(bool refresh) const {
  std::lock_guard lock(mutex_);
  if (refresh || !cache_) {
    cache_ = host::read_endpoint(host_folder_);
    // A refused record is not kept, so the next call reads the file again even without refresh.
    if (cache_ && !trustworthy(*cache_)) cache_.reset();
  }
  if (!cache_) return std::unexpected(Error::unreachable(std::string(kNoHost)));
  return *cache_;
}

Result<void> Client::start_host() const {
  if (!starter_) return std::unexpected(Error::unreachable(std::string(kNoHost)));
  if (auto started = starter_(); !started) return std::unexpected(Error::unreachable(started.error()));
  // A starter's success is not enough: an acceptable record must now be found, and this read
  // replaces the cached one.
  QV_TRY(endpoint(true));
  return {};
}

Result<std::string> Client::send(std::string_view path, const http::Headers& extra, std::string body, bool raw,
                                 Resend resend) const {
  if (unusable_) return std::unexpected(Error::from_api({host::ApiErrorKind::invalid, *unusable_}));
  bool refreshed = false;
  bool started = false;
  http::Request request;
  request.method = "POST";
  request.body = std::move(body);
  request.connect_timeout = std::chrono::seconds(2);
  for (;;) {
    // Once refreshed is set, each later pass bypasses the cache.
    auto found = endpoint(refreshed);
    if (!found) {
      if (!refreshed) {
        refreshed = true;
        continue;
      }
      if (started || !start_host()) return std::unexpected(found.error());
      started = true;
      continue;
    }
    request.url = base_url(*found) + std::string(path);
    // Built anew on each pass, since a fresh record may bring another token.
    request.headers = {{"authorization", "Bearer " + found->token}, {"x-quillvane-cortex", cortex_header_}};
    request.headers.insert(request.headers.end(), extra.begin(), extra.end());

    // Declared inside the loop so that bytes of a failed attempt never precede the next reply.
    std::string reply;
    bool too_long = false;
    auto answered = http::exchange(request, [&](const http::Response&, std::string_view piece) {
      if (!raw && reply.size() + piece.size() > kMaxTextReply) {
        too_long = true;
        return false;
      }
      reply.append(piece);
      return true;
    });
    if (!answered) {
      const http::Failure& failure = answered.error();
      // A request that may have reached the host is not sent again unless it only reads.
      if (resend == Resend::only_unsent && !failure.unsent) return std::unexpected(Error::unreachable(failure.text));
      if (!refreshed) {
        refreshed = true;
        continue;
      }
      if (started || !starter_ || !start_host()) return std::unexpected(Error::unreachable(failure.text));
      started = true;
      continue;
    }
    // Applies to only_unsent requests too. A second 401 falls through and is returned as the
    // response's error.
    if (answered->status == 401 && !refreshed) {
      refreshed = true;  // a host restarted with a new token: read server.json again
      continue;
    }
    if (too_long) return std::unexpected(Error::unreachable("the reply is longer than 10 MiB"));
    if (!raw && !utf8::valid(reply)) return std::unexpected(Error::unreachable("the reply is not UTF-8 text"));
    if (answered->status >= 200 && answered->status <= 299) return reply;
    return std::unexpected(response_error(answered->status, reply));
  }
}

}  // namespace qv::client
