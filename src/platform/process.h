// Starting other programs: the detached host (a process of its own that outlives its starter)
// and short-lived children whose output is collected under a time limit. Descriptors of this
// process never leak into a child: everything but its three standard streams is close-on-exec.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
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

// Starts `program` (a path; PATH is not searched) with `args`, detached: double fork and setsid,
// so it leads a session of its own, is no child of this process and is never reaped by it.
// Standard input and output are /dev/null, standard error is `stderr_fd` (duplicated); the
// environment and the working folder are inherited. Returns once exec has succeeded in the new
// process, or the error of fork, setsid or exec (a missing program is no_such_file_or_directory).
std::expected<void, std::error_code> spawn_detached(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const UniqueFd& stderr_fd);

struct ChildOutput {
  int exit_code = -1;      // the exit status; -1 when a signal ended the child
  bool timed_out = false;  // the time limit passed and the child was killed
  std::string out;         // everything it wrote to standard output
  std::string err;         // everything it wrote to standard error
};

// Runs `program` (searched on PATH when it has no "/") with `args` and standard input /dev/null,
// in `folder` when one is given, collects its output and waits for it. When `time_limit` passes
// first, the child's whole process group is killed and `timed_out` is set. Errors: the program
// could not be started.
std::expected<ChildOutput, std::error_code> run_child(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      std::chrono::milliseconds time_limit,
                                                      const std::filesystem::path& folder = {});

// True when a process with this id exists (also one of another user).
bool pid_alive(int pid);

}  // namespace qv::platform
