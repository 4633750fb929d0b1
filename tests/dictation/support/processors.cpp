/*
 * Narrows the calling thread to two of the processors it may already use; threads and programs it
 * starts later inherit that. With two or fewer, or when the mask can't be read, nothing changes.
 */
#include "dictation/support/processors.h"

#include <sched.h>
#include <unistd.h>

#include <vector>

namespace qv::testing {

void run_on_two_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  if (cpus.size() <= 2) return;
  // With 8 allowed and process id 1003, this is index 3, paired with 4; index 7 pairs with 0.
  const auto first = static_cast<std::size_t>(::getpid()) % cpus.size();
  cpu_set_t two;
  CPU_ZERO(&two);
  CPU_SET(cpus[first], &two);
  CPU_SET(cpus[(first + 1) % cpus.size()], &two);
  sched_setaffinity(0, sizeof two, &two);
}

}  // namespace qv::testing
