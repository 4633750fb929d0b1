/*
 * Checks whether the host an endpoint names is up, and launches a new one. alive looks at the pid
 * first and calls probe, which may wait on the network, only when that process exists. spawn_host
 * shares no state with them and does not wait for the new host to answer.
 */
#include "agents/host/client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/folders.h"
#include "platform/process.h"

namespace qv::host {

bool probe(const Endpoint& endpoint) {
  auto port = endpoint_port(endpoint);
  if (!port || *port == 0) return false;
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(*port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd p{fd.get(), POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 1000);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  int err = 0;
  socklen_t len = sizeof err;
  // POLLOUT is also reported when the connection was refused, so only SO_ERROR tells success from
  // failure.
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

bool alive(const Endpoint& endpoint) {
  // A pid above INT_MAX, such as 4294967295, would turn negative in the cast, so it is ruled out
  // first.
  return endpoint.pid != 0 && endpoint.pid <= static_cast<std::uint32_t>(std::numeric_limits<int>::max()) &&
         platform::pid_alive(static_cast<int>(endpoint.pid)) && probe(endpoint);
}

std::expected<void, std::string> spawn_host(const std::filesystem::path& program,
                                            const std::filesystem::path& folder,
                                            const std::optional<std::string>& cortex) {
  // The folder has to exist before host.log can be opened in it.
  if (auto made = core::make_private_dir(folder); !made) return std::unexpected(made.error().detail());
  auto log = platform::open_log(folder / "host.log", platform::LogStart::empty);
  if (!log) return std::unexpected("creating host.log: " + log.error().message());
  std::vector<std::string> args{"mcp", "host"};
  if (cortex) args.insert(args.end(), {"--cortex", *cortex});
  auto started = platform::spawn_detached(program, args, *log);
  if (!started) return std::unexpected(started.error().message());
  return {};
}

}  // namespace qv::host
