// A stand-in for a host that is not this build: a port on 127.0.0.1 that answers the liveness
// probe (it listens, with room for every connection a test makes) but never serves a request,
// and the server.json that names it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "agents/host/endpoint.h"
#include "platform/unique_fd.h"

namespace qv::testing {

class StandInHost {
 public:
  StandInHost();  // a failure to listen fails the running test
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  // Its endpoint: another token, this process's id, `version` as given.
  host::Endpoint endpoint(std::optional<std::string> version) const;
  // The port closes: the host "left".
  void close() { fd_.reset(); }

 private:
  platform::UniqueFd fd_;
  std::uint16_t port_ = 0;
};

}  // namespace qv::testing
