// Starting other programs: the detached host (a process of its own that outlives its starter)
// and short-lived children whose output is collected under a time limit. Descriptors of this
// process never leak into a child: everything but its three standard streams is close-on-exec.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/unique_fd.h"

namespace qv::platform {

enum class LogStart {
  keep,   // append to what the log holds
  empty,  // cut the log to nothing first; writers still append
};

// Opens `path` for appending (O_APPEND, close-on-exec), creating it with mode 0600 when missing.
std::expected<UniqueFd, std::error_code> open_log(const std::filesystem::path& path, LogStart start);

// Starts `program` (an absolute path; PATH is not searched, and a relative path, which would
// name a file of the working folder, is refused as invalid_argument) with `args`, detached:
// double fork and setsid,
// so it leads a session of its own, is no child of this process and is never reaped by it.
// Standard input and output are /dev/null, standard error is `stderr_fd` (duplicated); the
// environment and the working folder are inherited. Returns once exec has succeeded in the new
// process, or the error of fork, setsid or exec (a missing program is no_such_file_or_directory).
std::expected<void, std::error_code> spawn_detached(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const UniqueFd& stderr_fd);

// The environment of this process with `changes` laid over it (a value sets, none unsets), as
// "NAME=value" texts.
std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes);

struct ChildOutput {
  int exit_code = -1;      // the exit status; -1 when a signal ended the child
  bool timed_out = false;  // the time limit passed and the child was killed
  std::string out;         // everything it wrote to standard output
  std::string err;         // everything it wrote to standard error
};

// Runs `program` (searched on PATH when it has no "/") with `args` and no input (a pipe closed at
// once), in `folder` when one is given, collects its output and waits for it. When `time_limit` passes
// first, the child's whole process group is killed and `timed_out` is set. Errors: the program
// could not be started.
std::expected<ChildOutput, std::error_code> run_child(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      std::chrono::milliseconds time_limit,
                                                      const std::filesystem::path& folder = {});

// A running child with a pipe to each of its standard streams, leading a process group of its
// own so that ending it ends whatever it started too. Dropping a child that still runs kills its
// group and reaps it.
class PipedChild {
 public:
  // Starts `program` (searched on PATH when it has no "/") with `args` in `folder` (the current
  // one when empty). Errors: it could not be started (no_such_file_or_directory when missing).
  static std::expected<PipedChild, std::error_code> start(const std::string& program,
                                                          const std::vector<std::string>& args,
                                                          const std::filesystem::path& folder = {});
  PipedChild(PipedChild&& other) noexcept;
  PipedChild& operator=(PipedChild&&) = delete;
  ~PipedChild();

  int pid() const { return pid_; }
  // The parent's ends: write to `input`, read `output` and `error`. Reset `input` to close it.
  UniqueFd input, output, error;

  // How the child ended: its exit code, or the signal that ended it.
  struct Ended {
    int code = 0;
    bool by_signal = false;
  };
  // How the child ended, without waiting; none while it runs.
  std::optional<Ended> poll();
  std::expected<Ended, std::error_code> wait();
  bool running() { return !poll(); }
  // Sends `signal` to the child's whole process group.
  void signal_group(int signal) const;
  // Ends a child that has not been waited for: SIGTERM to its group, up to 25 checks 20 ms
  // apart, then SIGKILL to the group (so nothing it started stays behind); reaps it.
  void stop();

 private:
  PipedChild() = default;
  int pid_ = -1;
  std::optional<Ended> status_;
};

// True when a process with this id exists (also one of another user).
bool pid_alive(int pid);

}  // namespace qv::platform
