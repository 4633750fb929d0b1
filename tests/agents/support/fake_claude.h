// A stand-in for the `claude` program: a shell script that records its arguments, its input and
// its process id beside itself, then plays a script of output lines with a few directives
// ("@err <text>" to standard error, "@sleep <s>", "@exit <code>", "@raw <printf format>",
// "@child" to leave a long sleep running in its process group, "@forget" to fail like a
// forgotten session when asked to resume one).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qv::testing {

class FakeClaude {
 public:
  explicit FakeClaude(std::filesystem::path folder);
  const std::filesystem::path& program() const { return program_; }
  void play(const std::vector<std::string>& lines) const;
  // What the last run received; empty before one.
  std::vector<std::string> args() const;
  std::string input() const;
  int pid() const;        // 0 before a run
  int child_pid() const;  // the sleep "@child" left
  // The process has ended (gone, or a zombie nobody reaped yet).
  static bool ended(int pid);

 private:
  std::filesystem::path folder_, program_;
};

}  // namespace qv::testing
