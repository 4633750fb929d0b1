// A host that listens and never serves.
#include "e2e/support/stand_in_host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/loopback.h"
namespace qv::testing {

StandInHost::StandInHost() {
  // Nobody calls accept here, so a finished connection stays in the listen queue; SOMAXCONN asks
  // for the longest one the system allows.
  const auto socket = loopback_socket(SOMAXCONN);
  if (socket.fd < 0) ADD_FAILURE() << "no loopback listener";
  fd_.reset(socket.fd);
  port_ = socket.port;
}

host::Endpoint StandInHost::endpoint(std::optional<std::string> version) const {
  // The id belongs to a process that is alive while the test runs.
  return {url(), std::string(52, 'f'), static_cast<std::uint32_t>(::getpid()), "quillvane mcp host",
          std::move(version)};
}

}  // namespace qv::testing
