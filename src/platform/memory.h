// How the program's memory goes back to the system.
#pragma once

namespace qv::platform {

// Makes every block of a megabyte or more its own mapping, handed back to the system as soon as
// it is freed. By default the allocator raises that threshold to the size of the largest block
// freed so far and keeps such blocks in its heaps, which it never shrinks for other threads: a
// process that read one message of ten megabytes stayed that big for the rest of its life.
// Called once, at the start of the program.
void return_large_blocks_at_once();

// Hands every free page of the allocator's heaps back to the system: what a burst of work
// allocated and freed (a full sync, a run of searches) stays counted in the process otherwise.
void give_back_free_memory();

}  // namespace qv::platform
