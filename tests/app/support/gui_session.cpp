/*
 * Builds a private desktop for tests in a fixed order, since each step needs the one before: Xvfb
 * reports its display number through a pipe, the bus is started with that display and reports its
 * address the same way, and the keyring gets both through env(). If the display or the address
 * never arrives, ready() stays false. Programs run with start() are remembered in children_ until
 * wait() has collected their exit status. The waits here poll against a deadline, so a program
 * that hangs costs a test its limit and no more.
 */
#include "app/support/gui_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"

namespace qv::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The pointers lead into the strings of `v`, which must outlive the result and stay unchanged. The
// closing null is how the spawned program's argument and environment lists end.
std::vector<char*> c_strings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts `argv` with `env` (the whole environment), standard output to `out_fd` (-1: the log),
// both streams to `log` otherwise.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, const fs::path& log, int out_fd = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Appending lets several runs share one log, as the xdotool calls do. The actions run in the
  // order they are added, so descriptor 2 must be open before it is copied to 1 below.
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
  }
  auto args = c_strings(argv);
  auto envp = c_strings(env);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// This process's environment with `changes` set over it (a session's changes only ever set).
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
  return platform::environment_with({changes.begin(), changes.end()});
}

// The first line a child writes to a pipe, within `limit`.
std::string first_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  auto until = std::chrono::steady_clock::now() + limit;
  ::fcntl(fd, F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < until) {
    char c;
    // One byte at a time, so nothing after the line break is taken. No data yet and a failed read
    // are treated alike: sleep and try again. A child that dies silently therefore uses up the
    // whole limit, and the result is empty, even if part of a line had come.
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) {
      if (c == '\n') return line;
      line += c;
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  return {};
}

}  // namespace

GuiSession::GuiSession(const fs::path& folder) : folder_(folder) {
  fs::create_directories(folder_);
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  // Xvfb names the display it took on the descriptor given (kept open across exec by dup2).
  pid_t x = spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"},
                  environment_with({}), folder_ / "xvfb.log", pipe_fds[1]);
  // Remembered before its answer is read, so an Xvfb that never names a display is still among the
  // children to be stopped.
  if (x > 0) children_.push_back(x);
  std::string number = first_line(pipe_fds[0], 20s);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  if (number.empty()) return;
  display_ = ":" + number;

  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  pid_t bus = spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
                    environment_with({{"DISPLAY", display_}}), folder_ / "dbus.log", pipe_fds[1]);
  if (bus > 0) children_.push_back(bus);
  bus_ = first_line(pipe_fds[0], 20s);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  // A login keyring unlocked with a throwaway password, so the Secret Service never prompts.
  std::map<std::string, std::string> keyring_env = env();
  // A home inside the session's folder keeps the keyring's files away from those of the user
  // running the tests.
  keyring_env["HOME"] = (folder_ / "home").string();
  fs::create_directories(folder_ / "home");
  pid_t keyring = spawn({"sh", "-c", "printf pw | gnome-keyring-daemon --unlock --components=secrets"},
                        environment_with(keyring_env), folder_ / "keyring.log");
  // This pid was never put in children_; wait() takes any child of this process and then simply
  // finds nothing to erase.
  if (keyring > 0) wait(keyring, 20s);
}

GuiSession::~GuiSession() {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    ::kill(*it, SIGTERM);
    wait(*it, 5s);
  }
}

std::map<std::string, std::string> GuiSession::env() const {
  return {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", bus_}};
}

pid_t GuiSession::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
                        const fs::path& log) {
  auto all = env();
  // Later values win: `extra` replaces the session's own, and both replace what this process
  // inherited.
  for (const auto& [k, v] : extra) all[k] = v;
  pid_t pid = spawn(argv, environment_with(all), log);
  if (pid > 0) children_.push_back(pid);
  return pid;
}

std::optional<int> GuiSession::wait(pid_t pid, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // Once collected, the number may be given to another process, so it must not stay in the
      // list of those to be signalled.
      std::erase(children_, pid);
      // A program ended by a signal gets the shell's form of status: SIGTERM, 15, gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A negative result means there is no such child to wait for, for example one already
    // collected; the caller gets none, as after the limit. A limit of 0 still makes one check.
    if (done < 0 || std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

bool GuiSession::screenshot(const fs::path& png) {
  pid_t pid = spawn({"import", "-window", "root", png.string()}, environment_with(env()), folder_ / "import.log");
  // None, when import overran its limit, doesn't compare equal to 0, so it counts as a failure
  // too.
  return pid > 0 && wait(pid, 30s) == 0;
}

bool GuiSession::start_window_manager() {
  if (!ready()) return false;
  fs::path home = folder_ / "home";
  auto launch = [&] {
    return start({"openbox", "--sm-disable"}, {{"HOME", home.string()}},
                 folder_ / ("openbox-" + std::to_string(++window_managers_) + ".log"));
  };
  pid_t wm = launch();
  if (wm <= 0) return false;
  // A window manager that runs names its check window on the root window. One that could not
  // open the display (seen while dozens of X servers start at once) has ended: start another.
  auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    auto check = output({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    if (check && check->find("window id #") != std::string::npos) return true;
    // With no time to wait, this only asks whether openbox has ended; any exit status, 0 included,
    // leads to a new launch.
    if (wait(wm, 0ms) && (wm = launch()) <= 0) return false;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::optional<std::string> GuiSession::output(const std::vector<std::string>& argv) {
  // start() appends, so each call needs a new name to read only its own text. Both streams go into
  // the file, so messages on standard error are part of the result.
  fs::path out = folder_ / ("output-" + std::to_string(++outputs_) + ".txt");
  pid_t pid = start(argv, {}, out);
  std::optional<std::string> text;
  if (pid > 0 && wait(pid, 30s) == 0) {
    std::ifstream in(out, std::ios::binary);
    text = std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove(out);
  return text;
}

std::optional<std::string> wait_for_text(const fs::path& file, std::string_view text, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  // A file that doesn't exist yet reads as empty and is tried again, so the wait may begin before
  // the program has made its log.
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    if (s.str().find(text) != std::string::npos) return s.str();
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

}  // namespace qv::testing
