#include "testing/hosts.h"

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/files.h"

namespace qv::testing {

namespace fs = std::filesystem;

std::vector<pid_t> hosts_of(const fs::path& data) {
  std::vector<pid_t> found;
  const std::string nul(1, '\0');
  const std::string marker = "QUILLVANE_DATA_DIR=" + data.string() + nul;
  const std::string words = nul + "mcp" + nul + "host" + nul;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end mid-read (the read then fails with ESRCH): read_file gives what it got.
    // Its own cortex may follow the two words: a host a session started names the session's.
    const std::string cmdline = read_file(entry.path() / "cmdline");
    const auto program_end = cmdline.find('\0');
    if (program_end == std::string::npos || cmdline.compare(program_end, words.size(), words) != 0) continue;
    const std::string environ = read_file(entry.path() / "environ");
    if (environ.starts_with(marker) || environ.find(nul + marker) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

void end_hosts_of(const fs::path& data) {
  using namespace std::chrono_literals;
  for (const pid_t pid : hosts_of(data)) ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!hosts_of(data).empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
  for (const pid_t pid : hosts_of(data)) ::kill(pid, SIGKILL);
}

}  // namespace qv::testing
