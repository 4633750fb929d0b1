#include "base/ulid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <openssl/rand.h>

#include "base/clock.h"

namespace qv::core {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

std::mutex g_source_mutex;
std::function<std::string()> g_source;  // set by tests only

void random_bytes(unsigned char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::getrandom(out + done, n - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (done == n) return;
  // getrandom is missing only on very old kernels or in odd sandboxes; OpenSSL's generator is
  // cryptographic as well. Without either an id could collide, which is worse than stopping.
  if (RAND_bytes(out + done, static_cast<int>(n - done)) != 1) std::abort();
}

// Encodes 48 bits of time as 10 characters and 80 random bits as 16, most significant first.
std::string encode(std::uint64_t ms, const std::array<unsigned char, 10>& rnd) {
  std::string out(26, '0');
  for (int i = 9; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kAlphabet[ms & 31];
    ms >>= 5;
  }
  // Two 40-bit halves of the random part, 8 characters each.
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t v = 0;
    for (std::size_t j = 0; j < 5; ++j) v = (v << 8) | rnd[half * 5 + j];
    for (int i = 7; i >= 0; --i) {
      out[10 + half * 8 + static_cast<std::size_t>(i)] = kAlphabet[v & 31];
      v >>= 5;
    }
  }
  return out;
}

std::uint64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
  return static_cast<std::uint64_t>(ms) & ((std::uint64_t{1} << 48) - 1);
}

}  // namespace

std::string new_ulid() {
  {
    std::lock_guard lock(g_source_mutex);
    if (g_source) return g_source();
  }
  std::array<unsigned char, 10> rnd{};
  random_bytes(rnd.data(), rnd.size());
  return encode(now_ms(), rnd);
}

bool is_ulid(std::string_view text) {
  if (text.size() != 26 || text[0] > '7') return false;
  for (char c : text) {
    bool ok = false;
    for (const char* a = kAlphabet; *a != '\0'; ++a) ok = ok || *a == c;
    if (!ok) return false;
  }
  return true;
}

}  // namespace qv::core

namespace qv::testing_hooks {

ScopedUlids::ScopedUlids(std::function<std::string()> source) {
  std::lock_guard lock(core::g_source_mutex);
  core::g_source = std::move(source);
}

ScopedUlids::ScopedUlids()
    : ScopedUlids([counter = std::uint64_t{0}]() mutable {
        std::array<unsigned char, 10> rnd{};
        ++counter;
        for (std::size_t i = 0; i < 8; ++i) rnd[9 - i] = static_cast<unsigned char>(counter >> (8 * i));
        return core::encode(core::now_ms(), rnd);
      }) {}

ScopedUlids::~ScopedUlids() {
  std::lock_guard lock(core::g_source_mutex);
  core::g_source = nullptr;
}

}  // namespace qv::testing_hooks
