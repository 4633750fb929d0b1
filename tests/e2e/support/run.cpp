// Running a program with a time limit and collecting its output.
#include "e2e/support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"

namespace qv::testing {

std::string quillvane_binary() { return std::string(QV_BINARY_DIR) + "/quillvane"; }

// Forks the program, then serves its three pipes from one poll loop. Both outputs are read as they
// arrive, so a program that fills one pipe is not left waiting while the other is read.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  // The arguments and the environment are made before the fork: the child of a process with
  // other threads may not allocate (a lock another thread held at the fork stays held in the
  // child for ever), and setenv allocates.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_lines = platform::environment_with(options.env);
  std::vector<char*> envp;
  for (auto& line : env_lines) envp.push_back(line.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  // Close-on-exec keeps these descriptors out of programs started by other threads. A stray copy
  // of a write end there would hold back the end of output. The copies made by dup2 lose the flag
  // and survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // A failed chdir shows up as exit status 126 and a failed exec as 127, both with empty output.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  RunResult result;
  std::size_t written = 0;
  // With no input the program sees end of file at once.
  if (options.input.empty()) ::close(in[1]), in[1] = -1;
  auto deadline = std::chrono::steady_clock::now() + options.limit;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    // poll skips negative descriptors, so a finished pipe no longer wakes the loop. The input end
    // is set to -1 for the same reason.
    if (!out_open) fds[0].fd = -1;
    if (!err_open) fds[1].fd = -1;
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0) continue;
    char buf[8192];
    for (int i = 0; i < 2; ++i) {
      // A hang-up can arrive with data still in the pipe, so reading goes on until read returns 0.
      if (fds[i].revents & (POLLIN | POLLHUP)) {
        ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
        else (i == 0 ? out_open : err_open) = false;
      }
    }
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
      ssize_t n = ::write(in[1], options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing after the last byte is what tells the program that its input has ended.
      if (n < 0 || written == options.input.size()) ::close(in[1]), in[1] = -1;
    }
  }
  if (in[1] >= 0) ::close(in[1]);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!result.timed_out && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace qv::testing
