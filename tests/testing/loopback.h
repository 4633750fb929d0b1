// A TCP socket on 127.0.0.1 at a port the system picks, for the small servers tests stand up.
#pragma once

#include <cstdint>

namespace qv::testing {

struct LoopbackSocket {
  int fd = -1;  // owned by the caller; -1 when the system refused
  std::uint16_t port = 0;
};

// Binds and, when `backlog` is positive, listens. A backlog of 0 leaves the port bound but not
// listening: a port nothing answers on while the socket stays open.
LoopbackSocket loopback_socket(int backlog);

}  // namespace qv::testing
