// Handing free memory back to the system.
#pragma once

namespace qv::platform {

// Returns the allocator's free memory to the system. After a large request the allocator keeps
// the freed blocks (its threshold for mapping big blocks separately grows with them), so a
// process that read one message of megabytes would stay that big for the rest of its life.
void give_back_free_memory();

}  // namespace qv::platform
