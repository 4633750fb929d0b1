// Pseudo-terminals through the POSIX calls (posix_openpt, grantpt, unlockpt, ptsname_r).
#include "platform/pty.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <sstream>

#include "platform/process.h"

namespace qv::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<PtyPair, std::error_code> PtyPair::open(unsigned rows, unsigned columns) {
  PtyPair pair;
  pair.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.master) return std::unexpected(last_error());
  // The terminal end can't be opened until the master has been granted and unlocked, so these
  // calls come before the open of its path.
  if (::grantpt(pair.master.get()) != 0 || ::unlockpt(pair.master.get()) != 0) return std::unexpected(last_error());
  char name[128];
  if (::ptsname_r(pair.master.get(), name, sizeof name) != 0) return std::unexpected(last_error());
  pair.terminal_path = name;
  // O_NOCTTY, here as on the master, keeps the terminal from becoming the controlling terminal of
  // this process; the child claims it later.
  pair.terminal = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.terminal) return std::unexpected(last_error());
  if (auto sized = resize_terminal(pair.master.get(), rows, columns); !sized) return std::unexpected(sized.error());
  return pair;
}

// Borrows the master, which must stay open until the destructor has joined the thread. Without a
// stop pipe no thread starts, and ended_ is set so that waiters return at once.
PtyReader::PtyReader(int master) : master_(master) {
  if (::pipe2(stop_, O_CLOEXEC) != 0) {
    ended_ = true;
    return;
  }
  thread_ = std::thread([this] { run(); });
}

PtyReader::~PtyReader() {
  // One byte on the pipe wakes a poll that has no time limit. The join comes before the closing,
  // or the thread could still poll a descriptor number that has been reused.
  if (stop_[1] >= 0) [[maybe_unused]] auto n = ::write(stop_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  for (int fd : stop_) {
    if (fd >= 0) ::close(fd);
  }
}

void PtyReader::run() {
  for (;;) {
    pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;
    char buf[4096];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EIO: every terminal end is closed
    std::lock_guard lock(mutex_);
    text_.append(buf, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
  // Set under the mutex, so a waiter that has just tested ended_ and is about to sleep can't miss
  // the last notification.
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

namespace {
// Written by sync into the terminal's output to mark a point in the stream; text() cuts it out
// again, so callers don't see it.
constexpr std::string_view kSyncMark = "\x1b]qv-sync\x07";
}

std::string PtyReader::text() const {
  std::string text;
  {
    // Only the copy is made under the lock; the marks are cut afterwards, so the reading thread
    // isn't held up by the search.
    std::lock_guard lock(mutex_);
    text = text_;
  }
  for (auto at = text.find(kSyncMark); at != std::string::npos; at = text.find(kSyncMark, at)) {
    text.erase(at, kSyncMark.size());
  }
  return text;
}

// Output leaves the master in the order it was written, so once the mark arrives, whatever was
// written to the terminal before it is in text_ too. Also returns true when the reader has ended,
// and false when the write fails or ten seconds pass.
bool PtyReader::sync(int terminal) {
  std::size_t from = 0;
  {
    std::lock_guard lock(mutex_);
    // Taken before the mark is written: the search then starts behind the marks of earlier calls
    // and can't be satisfied by one of them.
    from = text_.size();
  }
  std::string_view mark = kSyncMark;
  while (!mark.empty()) {
    ssize_t n = ::write(terminal, mark.data(), mark.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    mark.remove_prefix(static_cast<std::size_t>(n));
  }
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return text_.find(kSyncMark, from) != std::string::npos || ended_; });
}

// `from` counts bytes of the raw text_, sync marks included. Each wake searches again from there,
// so a needle split over two reads is still found.
bool PtyReader::wait_for(std::string_view needle, std::chrono::milliseconds limit, std::size_t from) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    // The end of the reader also stops the wait, so the test is repeated below, still under the
    // lock, to tell a found needle from an ended stream.
    return (from <= text_.size() && text_.find(needle, from) != std::string::npos) || ended_;
  }) && from <= text_.size() && text_.find(needle, from) != std::string::npos;
}

namespace {

// `program` itself when it holds a "/", else the first executable of that name on the PATH of `env`.
std::optional<std::string> program_path(const std::string& program, const std::vector<std::string>& env) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  std::string_view path_list = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& e : env) {
    if (e.starts_with("PATH=")) path_list = std::string_view(e).substr(5);
  }
  // With "/a:bin:/usr/bin" and the name "ls" this tries /a/ls, skips "bin", then tries
  // /usr/bin/ls. The last entry has no colon, and substr with npos takes the whole rest.
  for (;;) {
    const auto colon = path_list.find(':');
    const std::string_view folder = path_list.substr(0, colon);
    // An empty or relative entry would name the working folder's files: never searched.
    if (folder.starts_with('/')) {
      std::string candidate = std::string(folder) + "/" + program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path_list.remove_prefix(colon + 1);
  }
}

// Starts `argv` as the leader of a new session on `terminal`; its pid once exec succeeded.
std::expected<pid_t, std::error_code> start_on_terminal(const std::vector<std::string>& argv, const PtyOptions& options,
                                                        int terminal) {
  if (argv.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> env_texts = environment_with(options.env);
  // Looked up on the PATH the child will get, changes included, not on this process's own. A
  // relative name with a "/" is resolved by execve after the chdir, so against `cwd`.
  const auto program = program_path(argv[0], env_texts);
  if (!program) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  // These pointers lead into the strings of env_texts, as argp's do into args; neither vector may
  // change before the exec.
  std::vector<char*> envp;
  for (auto& e : env_texts) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  const std::string cwd = options.cwd.string();
  // exec's error comes back through a pipe that a successful exec closes.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(last_error());
  UniqueFd report_read(report[0]), report_write(report[1]);

  pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(last_error());
  // The child must lead a new session before it can claim the terminal as its controlling one. Its
  // three streams become copies of the terminal end, and the close-on-exec originals vanish at
  // exec.
  if (pid == 0) {
    ::setsid();
    ::ioctl(terminal, TIOCSCTTY, 0);
    ::dup2(terminal, 0);
    ::dup2(terminal, 1);
    ::dup2(terminal, 2);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across exec, so what this process ignores would otherwise
    // carry over into the program.
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) ::signal(sig, SIG_DFL);
    int error = 0;
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) {
      error = errno;
    } else {
      ::execve(program->c_str(), argp.data(), envp.data());
      error = errno;
    }
    [[maybe_unused]] auto n = ::write(report_write.get(), &error, sizeof error);
    ::_exit(127);
  }
  // The read below ends only when no write end is left open, so the parent's own has to go first.
  report_write.reset();
  int error = 0;
  ssize_t n;
  do {
    n = ::read(report_read.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  // A whole int means that chdir or exec failed: a missing `cwd` sends ENOENT, and the child is
  // reaped here. End of file, with n at 0, means that exec succeeded, and reaping is then left to
  // the caller.
  if (n == static_cast<ssize_t>(sizeof error)) {
    ::waitpid(pid, nullptr, 0);
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  return pid;
}

}  // namespace

std::expected<PtySession, std::error_code> PtySession::start(const std::vector<std::string>& argv,
                                                             const PtyOptions& options) {
  auto pair = PtyPair::open(options.rows, options.columns);
  if (!pair) return std::unexpected(pair.error());
  auto pid = start_on_terminal(argv, options, pair->terminal.get());
  if (!pid) return std::unexpected(pid.error());
  // The terminal end closes here as it goes: only the program and its children hold it now.
  return PtySession{std::move(pair->master), *pid};
}

namespace {

// /proc/<pid>/stat, or nothing once the process is gone. Read with read(2): a process that ends
// while its file is read fails the read with ESRCH, which a file stream would throw.
std::string proc_stat(std::string_view pid) {
  const std::string path = "/proc/" + std::string(pid) + "/stat";
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return {};
  std::string text;
  char buf[1024];
  // Any failure but EINTR drops what was read so far, so the caller sees the complete text or
  // nothing.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      return {};
    }
  }
}

}  // namespace

// A snapshot without the leader itself; processes that start or end during the scan may be missed.
// Empty when /proc can't be opened.
std::vector<pid_t> session_members(pid_t leader) {
  std::vector<pid_t> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (const dirent* e = ::readdir(proc)) {
    pid_t pid = 0;
    const std::string_view name = e->d_name;
    // The whole name must be a number: "123" passes, while "self" and "12a" are skipped.
    const auto [end, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (err != std::errc() || end != name.data() + name.size() || pid == leader) continue;
    // "pid (name) state ppid pgrp session ...": the name may hold anything, so read after its ")".
    const std::string text = proc_stat(name);
    // For "42 (a) b) S 1 42 42" the last ")" is the one after "b", so the fields read are S, 1, 42
    // and 42.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    char state = 0;
    long parent = 0, group = 0, session = 0;
    if (fields >> state >> parent >> group >> session && session == leader && state != 'Z' && state != 'X')
      out.push_back(pid);
  }
  ::closedir(proc);
  return out;
}

void kill_session(pid_t leader) {
  ::kill(leader, SIGKILL);
  // A process may start another as it is killed; each round kills those the last one missed.
  std::set<pid_t> killed;
  for (int round = 0; round < 10; ++round) {
    bool more = false;
    for (const pid_t pid : session_members(leader)) {
      // A killed process may still be listed in the next round, so only new ids count as progress.
      // If 15 started 18 before it died, round one kills 15, round two kills 18, and round three
      // finds nothing new and returns.
      if (!killed.insert(pid).second) continue;
      ::kill(pid, SIGKILL);
      more = true;
    }
    if (!more) return;
  }
}

std::expected<void, std::error_code> resize_terminal(int master, unsigned rows, unsigned columns) {
  winsize ws{};
  // The kernel's fields hold 16 bits, so rows and columns must stay below 65536.
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  if (::ioctl(master, TIOCSWINSZ, &ws) != 0) return std::unexpected(last_error());
  return {};
}

std::expected<std::unique_ptr<PtyProcess>, std::error_code> PtyProcess::spawn(const std::vector<std::string>& argv,
                                                                            const PtyOptions& options) {
  auto pair = PtyPair::open(options.rows, options.columns);
  if (!pair) return std::unexpected(pair.error());
  auto pid = start_on_terminal(argv, options, pair->terminal.get());
  if (!pid) return std::unexpected(pid.error());
  std::unique_ptr<PtyProcess> process(new PtyProcess());
  // Unlike PtySession, this keeps the terminal end open too: the master then doesn't report an end
  // when the program exits, and wait() can still write its sync mark.
  process->pair_ = std::move(*pair);
  process->pid_ = *pid;
  process->reader_ = std::make_unique<PtyReader>(process->pair_.master.get());
  return process;
}

PtyProcess::~PtyProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // The reader goes before the master end it reads.
  reader_.reset();
}

std::expected<void, std::error_code> PtyProcess::type(std::string_view keys) {
  // A write may take only part of the keys, so the loop goes on with the rest.
  while (!keys.empty()) {
    ssize_t n = ::write(pair_.master.get(), keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(last_error());
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void PtyProcess::signal(int sig) {
  // Once the child is reaped its id may belong to another process, so nothing is sent after that.
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

// None means that the limit passed or that waitpid failed. A zero limit still checks once, and
// later calls return the stored status.
std::optional<int> PtyProcess::wait(std::chrono::milliseconds limit) {
  if (reaped_) return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // Brings in the output the program wrote before it ended, so that text() is complete when
      // this returns.
      reader_->sync(pair_.terminal.get());
      if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
      // Follows the shell's convention: a child ended by SIGKILL, signal 9, gives 137.
      if (WIFSIGNALED(status)) status_ = 128 + WTERMSIG(status);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    ::usleep(10'000);
  }
}

}  // namespace qv::platform
