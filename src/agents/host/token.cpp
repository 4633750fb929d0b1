/*
 * Builds the host's token and checks offered ones, keeping no state.
 */
#include "agents/host/token.h"

#include <openssl/crypto.h>

#include "base/ulid.h"

namespace qv::host {

std::string make_token() { return core::new_ulid() + core::new_ulid(); }

bool token_matches(std::string_view expected, std::string_view given) {
  // CRYPTO_memcmp reads the same count from both buffers.
  if (expected.size() != given.size()) return false;
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace qv::host
