// The dictation tests run on two processors (so each pass uses one whisper.cpp thread): ggml's
// threads spin at every barrier, and on a machine loaded by other builds a pass over the tiny test
// model with six threads takes a minute instead of half a second. Which two depends on the process
// id, so that test processes running side by side spread over the machine.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <vector>

namespace {

class TwoProcessors : public ::testing::Environment {
 public:
  void SetUp() override {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    }
    if (cpus.size() <= 2) return;
    const auto first = static_cast<std::size_t>(::getpid()) % cpus.size();
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(cpus[first], &two);
    CPU_SET(cpus[(first + 1) % cpus.size()], &two);
    sched_setaffinity(0, sizeof two, &two);
  }
};

[[maybe_unused]] ::testing::Environment* const kTwoProcessors =
    ::testing::AddGlobalTestEnvironment(new TwoProcessors);

}  // namespace
