// The engine client: the desktop application's and the tray's road to the shared host for one
// cortex. It finds the host through server.json in the host folder, posts each request with the
// bearer token and the cortex header, re-reads server.json once after a failure or a refusal of
// the token, starts the host through its starter when none answers, and reports every failure
// as one client::Error. Shared by reference count; requests may run on any thread at once.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agents/client/error.h"
#include "agents/host/endpoint.h"
#include "mcp/http_client.h"

namespace qv::client {

// Makes a host run (starting it and waiting for it), or says why it could not.
using Starter = std::function<std::expected<void, std::string>()>;

// Whether a request may be sent again after an exchange that failed once the request may have
// reached the host. Reading operations may; a write that may have arrived is never sent twice
// (it is sent again only when it provably never left whole).
enum class Resend { always, only_unsent };

// The most a text reply may hold.
inline constexpr std::size_t kMaxTextReply = 10 * 1024 * 1024;

class Client {
 public:
  // Touches neither the file system nor the network.
  Client(std::filesystem::path host_folder, const std::filesystem::path& cortex);

  // Installs the starter (replacing one installed before). Without one the client never starts
  // a host.
  void set_starter(Starter starter) { starter_ = std::move(starter); }

  // The endpoint to use now: the cached one, or server.json read anew when `refresh` is set or
  // nothing is cached. An endpoint is only taken when its url is http://127.0.0.1:<port> and its
  // process is alive, so the token never goes anywhere else. Unreachable "no host is running"
  // when there is none.
  Result<host::Endpoint> endpoint(bool refresh) const;

  // Runs the starter, then reads server.json again. Unreachable "no host is running" without a
  // starter, the starter's sentence when it fails.
  Result<void> start_host() const;

  // One POST of `body` to the host's base address followed by `path`, with the bearer token, the
  // cortex header and then `extra` headers; the reply body of a 2xx status, read as bytes when
  // `raw`, else as UTF-8 text of at most kMaxTextReply bytes. Retries: once after re-reading
  // server.json (after a failure or a 401), once after starting the host; see Resend. A cortex
  // whose path is not UTF-8 is refused without a request (invalid, core::check_cortex_path).
  Result<std::string> send(std::string_view path, const http::Headers& extra, std::string body, bool raw,
                           Resend resend) const;

  const std::filesystem::path& host_folder() const { return host_folder_; }
  // The cortex path percent-encoded, as sent in x-quillvane-cortex.
  const std::string& cortex_header() const { return cortex_header_; }

 private:
  std::filesystem::path host_folder_;
  std::string cortex_header_;
  std::optional<std::string> unusable_;  // why the cortex path cannot be sent
  Starter starter_;
  mutable std::mutex mutex_;
  mutable std::optional<host::Endpoint> cache_;
};

// The endpoint's url without a final "/mcp" (an url shorter than that stays whole).
std::string base_url(const host::Endpoint& endpoint);

}  // namespace qv::client
