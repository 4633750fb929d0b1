/*
 * Loopback TCP helpers for tests: a bound socket with its port, a send that finishes the whole
 * text, and an accept loop that ends on a flag.
 */
#include "testing/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::testing {

LoopbackSocket loopback_socket(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port was left at 0, so bind picks a free one and getsockname reads it back. With a backlog
  // of 0 the socket is bound but does not listen.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || (backlog > 0 && ::listen(fd, backlog) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return {};
  }
  return {fd, ntohs(addr.sin_port)};
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer
    // into an error instead of SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void accept_each(int listen_fd, const std::atomic<bool>& stop, const std::function<void(int fd)>& on_connection) {
  while (!stop) {
    pollfd p{listen_fd, POLLIN, 0};
    // The 20 ms limit lets the loop notice stop even when nobody connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // Runs on this thread, so connections are handled one after another; the descriptor is left to
    // the callback to close.
    if (fd >= 0) on_connection(fd);
  }
}

}  // namespace qv::testing
