#include "platform/process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace qv::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// How long a program found busy ("Text file busy") is tried again: 50 × 20 ms.
constexpr int kBusyTries = 50;
constexpr auto kBusyPause = std::chrono::milliseconds(20);

// argv for exec, built before any fork: the child may not allocate.
struct Argv {
  std::vector<std::string> strings;
  std::vector<char*> pointers;
  Argv(const std::string& program, const std::vector<std::string>& args) {
    strings.push_back(program);
    strings.insert(strings.end(), args.begin(), args.end());
    for (auto& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

// Marks every descriptor from 3 up close-on-exec. Runs between fork and exec, so it only makes
// system calls.
void cloexec_from_3(int limit) {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  for (int fd = 3; fd < limit; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

int fd_limit() {
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 65536;
  return static_cast<int>(std::min<rlim_t>(rl.rlim_cur, 65536));
}

void write_errno(int fd, int err) {
  while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::expected<UniqueFd, std::error_code> open_log(const std::filesystem::path& path, LogStart start) {
  int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (start == LogStart::empty ? O_TRUNC : 0);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(last_error());
  return UniqueFd(fd);
}

std::expected<void, std::error_code> spawn_detached(const std::filesystem::path& program,
                                                    const std::vector<std::string>& args,
                                                    const UniqueFd& stderr_fd) {
  // execv takes a relative path from the working folder, which may hold anyone's program.
  if (!program.is_absolute()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  Argv argv(program.string(), args);
  const int limit = fd_limit();
  int report[2];  // the new process writes its errno here when it cannot start
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(last_error());
  UniqueFd report_read(report[0]), report_write(report[1]);

  pid_t child = ::fork();
  if (child < 0) return std::unexpected(last_error());
  if (child == 0) {
    // First child: a new session, then one more fork so the program is no session leader (it
    // can never acquire a controlling terminal) and its parent, this child, exits at once.
    if (::setsid() < 0) {
      write_errno(report[1], errno);
      ::_exit(1);
    }
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      write_errno(report[1], errno);
      ::_exit(1);
    }
    if (grandchild > 0) ::_exit(0);
    int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(null_fd, 1) < 0 ||
        ::dup2(stderr_fd.get(), 2) < 0) {
      write_errno(report[1], errno);
      ::_exit(127);
    }
    cloexec_from_3(limit);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execv(argv.pointers[0], argv.pointers.data());
    write_errno(report[1], errno);
    ::_exit(127);
  }
  report_write.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The write end closes at exec (close-on-exec) or at exit: EOF with nothing read is success.
  int err = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof err)) return std::unexpected(std::error_code(err, std::system_category()));
  return {};
}

std::expected<PipedChild, std::error_code> PipedChild::start(const std::string& program,
                                                             const std::vector<std::string>& args,
                                                             const std::filesystem::path& folder) {
  Argv argv(program, args);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return std::unexpected(last_error());
  UniqueFd in_read(in_pipe[0]), in_write(in_pipe[1]);
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(last_error());
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(last_error());
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);  // SIGPIPE ignored here is not the child's
  pid_t pid = 0;
  // A program just written is "busy" while a process that another thread started meanwhile still
  // holds the writer's descriptor, until that process reaches its own exec: moments, as a rule.
  int rc = ETXTBSY;
  for (int tries = 0; rc == ETXTBSY && tries < kBusyTries; ++tries) {
    if (tries) std::this_thread::sleep_for(kBusyPause);
    rc = ::posix_spawnp(&pid, argv.pointers[0], &actions, &attr, argv.pointers.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::error_code(rc, std::system_category()));

  PipedChild child;
  child.pid_ = pid;
  child.input = std::move(in_write);
  child.output = std::move(out_read);
  child.error = std::move(err_read);
  return child;
}

PipedChild::PipedChild(PipedChild&& other) noexcept
    : input(std::move(other.input)),
      output(std::move(other.output)),
      error(std::move(other.error)),
      pid_(std::exchange(other.pid_, -1)),
      status_(other.status_) {}

PipedChild::~PipedChild() {
  if (pid_ > 0) stop();
}

namespace {
PipedChild::Ended ended_of(int status) {
  if (WIFEXITED(status)) return {WEXITSTATUS(status), false};
  return {WTERMSIG(status), true};
}
}  // namespace

std::optional<PipedChild::Ended> PipedChild::poll() {
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid_) status_ = ended_of(status);
  return status_;
}

std::expected<PipedChild::Ended, std::error_code> PipedChild::wait() {
  if (status_) return *status_;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(last_error());
  status_ = ended_of(status);
  return *status_;
}

void PipedChild::signal_group(int signal) const {
  if (pid_ > 0) ::kill(-pid_, signal);
}

void PipedChild::stop() {
  if (pid_ <= 0 || status_) return;
  // The leader is not reaped until the end, so its id cannot pass to another group meanwhile.
  auto ended = [this] {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  };
  if (!ended()) {
    signal_group(SIGTERM);
    for (int i = 0; i < 25 && !ended(); ++i) ::usleep(20'000);
  }
  // Whatever the child started in its group goes too.
  signal_group(SIGKILL);
  (void)wait();
}

std::expected<ChildOutput, std::error_code> run_child(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      std::chrono::milliseconds time_limit,
                                                      const std::filesystem::path& folder) {
  auto started = PipedChild::start(program, args, folder);
  if (!started) return std::unexpected(started.error());
  PipedChild& child = *started;
  child.input.reset();  // no input: the child reads the end at once

  ChildOutput result;
  auto deadline = std::chrono::steady_clock::now() + time_limit;
  pollfd fds[2] = {{child.output.get(), POLLIN, 0}, {child.error.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_streams = 2;
  while (open_streams > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      child.signal_group(SIGKILL);  // whatever it started goes too
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_streams;
      }
    }
  }
  if (auto ended = child.wait(); ended && !ended->by_signal) result.exit_code = ended->code;
  return result;
}

std::vector<std::string> environment_with(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) env[name] = *value;
    else env.erase(name);
  }
  std::vector<std::string> texts;
  for (const auto& [name, value] : env) texts.push_back(name + "=" + value);
  return texts;
}

bool pid_alive(int pid) {
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace qv::platform
