#include "desktop/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/unicode.h"
#include "desktop/shell.h"
#include "mcp/json_writer.h"
#include "platform/pty.h"

namespace qv::desktop::terminal {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kChunk = 16384;

// A flag that threads both test and wait for in poll(): an eventfd that stays readable once
// raised.
class Flag {
 public:
  Flag() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  bool valid() const { return static_cast<bool>(fd_); }
  int fd() const { return fd_.get(); }
  void raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_.get(), &one, sizeof one);
  }
  // Waits up to `limit`; whether it is raised.
  bool wait(std::chrono::milliseconds limit) const {
    pollfd p{fd_.get(), POLLIN, 0};
    for (;;) {
      const int n = ::poll(&p, 1, static_cast<int>(limit.count()));
      if (n < 0 && errno == EINTR) continue;
      return n > 0;
    }
  }

 private:
  platform::UniqueFd fd_;
};

std::string system_error(int error) { return std::strerror(error); }

}  // namespace

// What one pane's threads share. The pane's entry in the table holds it until the shell's end has
// been noticed; its threads hold it until they end.
struct Pane {
  std::uint32_t id = 0;
  pid_t pid = -1;
  platform::UniqueFd master;  // non-blocking, read by the output thread, written by the writer
  platform::UniqueFd process;  // a pidfd: readable once the shell has ended
  Flag ended;                  // the shell has ended: the output drains, the writer and typist stop
  Flag hung_up;                // the pane was closed
  std::atomic<bool> closed{false};

  std::mutex input_mutex;
  std::condition_variable input_ready;
  std::deque<std::string> input;
  bool stopping = false;
  std::optional<std::string> input_error;  // why the input can no longer be written

  std::mutex output_mutex;
  std::optional<Clock::time_point> last_output;
};

struct Panes::Shared {
  std::mutex mutex;  // the table of panes, and whether it takes new ones
  std::map<std::uint32_t, std::shared_ptr<Pane>> panes;
  bool shutting_down = false;
  std::mutex counter_mutex;
  std::uint32_t counter = 0;

  std::mutex waiters_mutex;  // the threads that wait for each pane's end, joined once they are done
  std::map<std::uint32_t, std::thread> waiters;
  std::vector<std::uint32_t> finished;

  std::shared_ptr<Pane> find(std::uint32_t id) {
    std::lock_guard lock(mutex);
    auto it = panes.find(id);
    return it == panes.end() ? nullptr : it->second;
  }

  void join_finished() {
    std::vector<std::thread> done;
    {
      std::lock_guard lock(waiters_mutex);
      for (auto id : finished) {
        if (auto it = waiters.find(id); it != waiters.end()) {
          done.push_back(std::move(it->second));
          waiters.erase(it);
        }
      }
      finished.clear();
    }
    for (auto& t : done) t.join();
  }
};

namespace {

std::string closed_sentence(std::uint32_t id) { return "terminal " + std::to_string(id) + " is closed"; }

// Reads the shell's output and sends it in order. Once the shell has ended it sends what is left:
// until no program holds the terminal (the kernel has then passed on every byte written to it),
// or until a child that kept the terminal has been quiet for a moment. A page that dropped the
// channel stops it too.
void pump_output(Pane& pane, Channel& output) {
  constexpr int kDrainQuiet = 100;  // ms
  std::vector<char> buffer(kChunk);
  bool draining = false;
  for (;;) {
    pollfd fds[2] = {{pane.master.get(), POLLIN, 0}, {pane.ended.fd(), static_cast<short>(draining ? 0 : POLLIN), 0}};
    const int ready = ::poll(fds, 2, draining ? kDrainQuiet : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) return;  // draining, and nothing more came
    if (fds[1].revents != 0) draining = true;
    if (fds[0].revents == 0) continue;
    const ssize_t n = ::read(pane.master.get(), buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;  // EIO: no program holds the terminal any more, and all it wrote was read
    {
      std::lock_guard lock(pane.output_mutex);
      pane.last_output = Clock::now();
    }
    if (!output.send_bytes(std::string(buffer.data(), static_cast<std::size_t>(n)))) return;
  }
}

// Writes what the page typed, in order, waiting for the terminal to take it.
void write_input(Pane& pane) {
  for (;;) {
    std::string chunk;
    {
      std::unique_lock lock(pane.input_mutex);
      pane.input_ready.wait(lock, [&] { return pane.stopping || !pane.input.empty(); });
      if (pane.stopping) return;
      chunk = std::move(pane.input.front());
      pane.input.pop_front();
    }
    std::string_view rest = chunk;
    while (!rest.empty()) {
      const ssize_t n = ::write(pane.master.get(), rest.data(), rest.size());
      if (n > 0) {
        rest.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EAGAIN) {
        // The program is not reading: wait for room, or for the shell's end.
        pollfd fds[2] = {{pane.master.get(), POLLOUT, 0}, {pane.ended.fd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) > 0 && fds[1].revents != 0) return;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        std::lock_guard lock(pane.input_mutex);
        pane.input_error = system_error(n < 0 ? errno : EIO);
        pane.input.clear();
        return;
      }
    }
  }
}

// Types `text` once the shell has printed something and then been quiet for 150 ms, or once
// more than 4 whole seconds have passed.
void type_run(Panes& panes, Pane& pane, std::string text) {
  const auto start = Clock::now();
  while (std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() <= 4) {
    if (pane.ended.wait(30ms)) return;
    std::optional<Clock::time_point> last;
    {
      std::lock_guard lock(pane.output_mutex);
      last = pane.last_output;
    }
    if (last && Clock::now() - *last > 150ms) break;
  }
  [[maybe_unused]] auto typed = panes.write(pane.id, std::move(text));  // a pane gone meanwhile is fine
}

// Waits until the shell has ended (it is not reaped yet, so neither its number nor its
// session's can be taken by another process while a close may still signal them). After a
// hang-up, once the grace has passed, kills the shell and every process of its session still
// running: the shell when it ignores the hang-up, and the jobs that ignore it, whether the shell
// is still there or ended on it.
void wait_end(Pane& pane) {
  std::optional<Clock::time_point> kill_at;
  bool killed = false;
  for (;;) {
    int timeout = -1;
    if (kill_at && !killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*kill_at - Clock::now());
      if (left <= 0ms) {
        platform::kill_session(pane.pid);
        killed = true;
      } else {
        timeout = static_cast<int>(left.count()) + 1;
      }
    }
    pollfd fds[2] = {{pane.process.get(), POLLIN, 0}, {pane.hung_up.fd(), static_cast<short>(kill_at ? 0 : POLLIN), 0}};
    const int n = ::poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) return;
    if (n > 0 && fds[0].revents != 0) {
      // The shell may end on the hang-up before this loop saw the pane closed: its jobs that
      // ignore the hang-up still get the grace and then the kill.
      if (!kill_at && pane.hung_up.wait(0ms)) kill_at = Clock::now() + kHangUpGrace;
      if (kill_at && !killed && !platform::session_members(pane.pid).empty()) {
        std::this_thread::sleep_until(*kill_at);
        platform::kill_session(pane.pid);
      }
      return;
    }
    if (n > 0 && fds[1].revents != 0) kill_at = Clock::now() + kHangUpGrace;
  }
}

// Reaps the ended shell: its wait status, or -1 when it cannot be had.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// The exit code the page is told: 1 for a pane that was closed (however its shell then ended),
// the shell's own code, or 128 + the signal that ended it, as shells report it.
std::optional<std::uint32_t> exit_code(const Pane& pane, int status) {
  if (status < 0) return std::nullopt;
  if (pane.closed) return 1;
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return static_cast<std::uint32_t>(128 + WTERMSIG(status));
  return std::nullopt;
}

}  // namespace

Panes::Panes() : shared_(std::make_unique<Shared>()) {}

Panes::~Panes() { shut_down(); }

void Panes::shut_down() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->shutting_down = true;
  }
  close_all();
  std::map<std::uint32_t, std::thread> waiters;
  {
    std::lock_guard lock(shared_->waiters_mutex);
    waiters.swap(shared_->waiters);
  }
  for (auto& [id, t] : waiters) t.join();
}

std::expected<Opened, std::string> Panes::open(const TerminalShell& shell, const std::filesystem::path& folder,
                                              Size size, const std::optional<std::string>& run,
                                              std::shared_ptr<Channel> output, std::shared_ptr<Channel> exit) {
  shared_->join_finished();
  platform::PtyOptions options;
  options.cwd = folder;
  options.rows = std::max<unsigned>(size.rows, 1);
  options.columns = std::max<unsigned>(size.cols, 1);
  options.env = {{"TERM", "xterm-256color"},
                 {"COLORTERM", "truecolor"},
                 {"TERM_PROGRAM", "Quillvane"},
                 {"CHERE_INVOKING", "1"}};
  std::vector<std::string> argv{shell.program};
  argv.insert(argv.end(), shell.args.begin(), shell.args.end());
  auto session = platform::PtySession::start(argv, options);
  if (!session) return std::unexpected("couldn't start " + shell.program + ": " + session.error().message());

  auto pane = std::make_shared<Pane>();
  pane->pid = session->pid;
  pane->master = std::move(session->master);
  pane->process.reset(static_cast<int>(::syscall(SYS_pidfd_open, pane->pid, 0)));
  const int flags = ::fcntl(pane->master.get(), F_GETFL);
  if (!pane->process || !pane->ended.valid() || !pane->hung_up.valid() || flags < 0 ||
      ::fcntl(pane->master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    const std::string why = system_error(errno);
    ::kill(-pane->pid, SIGKILL);
    ::waitpid(pane->pid, nullptr, 0);
    return std::unexpected("couldn't start " + shell.program + ": " + why);
  }
  {
    std::lock_guard lock(shared_->counter_mutex);
    pane->id = ++shared_->counter;
  }
  bool refused = false;
  {
    std::lock_guard lock(shared_->mutex);
    refused = shared_->shutting_down;
    if (!refused) shared_->panes[pane->id] = pane;
  }
  if (refused) {
    platform::kill_session(pane->pid);
    ::waitpid(pane->pid, nullptr, 0);
    return std::unexpected(std::string("the application is closing"));
  }

  std::thread reader([pane, output] { pump_output(*pane, *output); });
  std::thread writer([pane] { write_input(*pane); });
  std::thread typist;
  if (run && !unicode::trim(*run).empty()) {
    typist = std::thread([this, pane, text = *run + "\r"]() mutable { type_run(*this, *pane, std::move(text)); });
  }
  Shared* shared = shared_.get();
  std::thread waiter([shared, pane, exit, reader = std::move(reader), writer = std::move(writer),
                      typist = std::move(typist)]() mutable {
    wait_end(*pane);
    int status = -1;
    {
      std::lock_guard lock(shared->mutex);  // a close signals the shell under this lock
      shared->panes.erase(pane->id);
      status = reap(pane->pid);
    }
    pane->ended.raise();
    {
      std::lock_guard lock(pane->input_mutex);
      pane->stopping = true;
    }
    pane->input_ready.notify_all();
    reader.join();  // every chunk goes out before the exit code
    writer.join();
    if (typist.joinable()) typist.join();
    const auto code = exit_code(*pane, status);
    exit->send(code ? std::to_string(*code) : "null");
    std::lock_guard lock(shared->waiters_mutex);
    shared->finished.push_back(pane->id);
  });
  {
    std::lock_guard lock(shared_->waiters_mutex);
    shared_->waiters[pane->id] = std::move(waiter);
  }
  return Opened{pane->id, shell};
}

std::expected<void, std::string> Panes::write(std::uint32_t id, std::string bytes) {
  auto pane = shared_->find(id);
  if (!pane) return std::unexpected(closed_sentence(id));
  {
    std::lock_guard lock(pane->input_mutex);
    if (pane->stopping) return std::unexpected(closed_sentence(id));
    if (pane->input_error) return std::unexpected(*pane->input_error);
    pane->input.push_back(std::move(bytes));
  }
  pane->input_ready.notify_one();
  return {};
}

std::expected<void, std::string> Panes::resize(std::uint32_t id, Size size) {
  auto pane = shared_->find(id);
  if (!pane) return {};
  auto sized = platform::resize_terminal(pane->master.get(), std::max<unsigned>(size.rows, 1),
                                         std::max<unsigned>(size.cols, 1));
  if (!sized) return std::unexpected(sized.error().message());
  return {};
}

void Panes::close(std::uint32_t id) {
  std::lock_guard lock(shared_->mutex);
  auto it = shared_->panes.find(id);
  if (it == shared_->panes.end()) return;
  Pane& pane = *it->second;
  pane.closed = true;
  pane.hung_up.raise();  // before the hang-up, so the shell cannot be seen ending on it unclosed
  ::kill(-pane.pid, SIGHUP);
}

void Panes::close_all() {
  std::vector<std::uint32_t> ids;
  {
    std::lock_guard lock(shared_->mutex);
    for (const auto& [id, pane] : shared_->panes) ids.push_back(id);
  }
  for (auto id : ids) close(id);
}

}  // namespace qv::desktop::terminal
