#include "platform/thread_name.h"

#include <pthread.h>

#include <string>

namespace qv::platform {

void set_thread_name(std::string_view name) {
  constexpr std::size_t kMax = 15;  // the kernel's 16 bytes include the final NUL
  std::size_t n = std::min(name.size(), kMax);
  if (n < name.size()) {
    // Step back over UTF-8 continuation bytes so the cut falls between characters.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  }
  std::string shortened(name.substr(0, n));
  (void)::pthread_setname_np(::pthread_self(), shortened.c_str());
}

}  // namespace qv::platform
