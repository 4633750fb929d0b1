// A host that listens and never serves.
#include "e2e/support/stand_in_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace qv::testing {

StandInHost::StandInHost() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_.get(), SOMAXCONN) != 0 ||
      ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
    ADD_FAILURE() << "no loopback listener";
  port_ = ntohs(address.sin_port);
}

host::Endpoint StandInHost::endpoint(std::optional<std::string> version) const {
  return {url(), std::string(52, 'f'), static_cast<std::uint32_t>(::getpid()), "quillvane mcp host",
          std::move(version)};
}

}  // namespace qv::testing
