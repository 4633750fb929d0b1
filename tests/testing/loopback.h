// A TCP socket on 127.0.0.1 at a port the system picks, and the accept loop and writes of the
// small servers tests stand up.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

namespace qv::testing {

struct LoopbackSocket {
  int fd = -1;  // owned by the caller; -1 when the system refused
  std::uint16_t port = 0;
};

// Writes all of `bytes` to a socket; false once the peer is gone.
bool send_all(int fd, std::string_view bytes);

// Accepts connections on `listen_fd` until `stop` is set, handing each to `on_connection`,
// which owns the descriptor.
void accept_each(int listen_fd, const std::atomic<bool>& stop, const std::function<void(int fd)>& on_connection);

// Binds and, when `backlog` is positive, listens. A backlog of 0 leaves the port bound but not
// listening: a port nothing answers on while the socket stays open.
LoopbackSocket loopback_socket(int backlog);

}  // namespace qv::testing
