// What a running process of the test holds, read from /proc: its open descriptors and the peak
// of its resident memory.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace qv::testing {

std::size_t open_descriptors(pid_t pid);
// VmHWM, in KiB; 0 when it cannot be read.
std::size_t peak_memory_kib(pid_t pid);

}  // namespace qv::testing
