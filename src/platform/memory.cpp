#include "platform/memory.h"

#include <malloc.h>

namespace qv::platform {

namespace {

constexpr int kLargeBlock = 1024 * 1024;

}  // namespace

void return_large_blocks_at_once() {
  // A fixed threshold also turns off the allocator's raising of it.
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

void give_back_free_memory() { malloc_trim(0); }

}  // namespace qv::platform
