// Runs this process, and the programs it starts from now on, on two processors, so that a pass of
// whisper.cpp uses one thread: ggml's threads spin at every barrier, and on a machine loaded by
// other builds a pass over the tiny test model with six threads takes a minute instead of half a
// second. Which two depends on the process id, so that tests running side by side spread over
// the machine.
#pragma once

namespace qv::testing {

void run_on_two_processors();

}  // namespace qv::testing
