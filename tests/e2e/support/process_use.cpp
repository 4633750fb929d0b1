/*
 * Reads a process's resource use from its /proc entries, giving 0 where they cannot be opened.
 */
#include "e2e/support/process_use.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace qv::testing {

namespace fs = std::filesystem;

std::size_t open_descriptors(pid_t pid) {
  std::size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

std::size_t peak_memory_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // For a line such as "VmHWM:    5120 kB", stoul skips the blanks and stops before the unit,
  // giving 5120.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6));
  return 0;
}

}  // namespace qv::testing
