// Terminal facts, raw key reading, and giving the terminal back on every way out.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace qv::platform {
namespace {

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";

std::error_code last_error() { return {errno, std::generic_category()}; }

// What the signal handlers need, kept where they can reach it without locks. Only one raw-mode
// guard is active at a time.
struct Saved {
  volatile sig_atomic_t active = 0;
  volatile sig_atomic_t cursor_hidden = 0;
  int in = -1;
  int out = -1;
  termios original{};
  termios raw{};
  struct sigaction previous[4]{};
};
Saved g;

constexpr int kSignals[4] = {SIGINT, SIGTERM, SIGTSTP, SIGCONT};

int slot(int sig) {
  for (int i = 0; i < 4; ++i) {
    if (kSignals[i] == sig) return i;
  }
  return 0;
}

// Async-signal-safe: tcsetattr and write only.
void give_back() {
  if (g.cursor_hidden) [[maybe_unused]] auto n = ::write(g.out, kShowCursor, sizeof kShowCursor - 1);
  ::tcsetattr(g.in, TCSANOW, &g.original);
}

void take_again() {
  ::tcsetattr(g.in, TCSANOW, &g.raw);
  if (g.cursor_hidden) [[maybe_unused]] auto n = ::write(g.out, kHideCursor, sizeof kHideCursor - 1);
}

void on_signal(int sig);

void install(int sig) {
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
}

// The terminal goes back first; then the signal takes the course it had before the prompt (by
// default: the program ends, or stops for Ctrl+Z). When that course returns here (a handler of
// the program's own, or a stop that was continued), raw mode comes back for the prompt.
void on_signal(int sig) {
  const int saved_errno = errno;
  if (!g.active) {
    errno = saved_errno;
    return;
  }
  if (sig == SIGCONT) {
    take_again();
    errno = saved_errno;
    return;
  }
  give_back();
  ::sigaction(sig, &g.previous[slot(sig)], nullptr);
  ::raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // the raised signal is delivered here
  ::sigprocmask(SIG_BLOCK, &set, nullptr);     // blocked again until this handler returns
  if (g.active) {
    install(sig);
    take_again();
  }
  errno = saved_errno;
}

std::expected<unsigned char, std::error_code> read_byte(int fd) {
  for (;;) {
    unsigned char b = 0;
    ssize_t n = ::read(fd, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return std::unexpected(std::make_error_code(std::errc::io_error));
    return std::unexpected(last_error());
  }
}

// True when a byte arrives within `wait`.
std::expected<bool, std::error_code> byte_within(int fd, std::chrono::milliseconds wait) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(last_error());
    return r > 0;
  }
}

}  // namespace

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::optional<WindowSize> window_size(int fd) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return std::nullopt;
  return WindowSize{ws.ws_row, ws.ws_col};
}

unsigned columns_or(int fd, unsigned fallback) {
  auto size = window_size(fd);
  return size ? size->columns : fallback;
}

std::expected<UniqueFd, std::error_code> open_controlling_terminal() {
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::unexpected(last_error());
  return UniqueFd(fd);
}

std::expected<void, std::error_code> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(n < 0 ? last_error() : std::make_error_code(std::errc::io_error));
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<RawMode, std::error_code> RawMode::enter(int in, int out) {
  if (g.active) return std::unexpected(std::make_error_code(std::errc::device_or_resource_busy));
  termios original{};
  if (::tcgetattr(in, &original) != 0) return std::unexpected(last_error());
  termios raw = original;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g.in = in;
  g.out = out;
  g.original = original;
  g.raw = raw;
  g.cursor_hidden = 0;
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], nullptr, &g.previous[i]);
  if (::tcsetattr(in, TCSANOW, &raw) != 0) return std::unexpected(last_error());
  g.active = 1;
  for (int i = 0; i < 4; ++i) {
    // A signal the program ignores stays ignored: a prompt does not make it deadly.
    if (g.previous[i].sa_handler != SIG_IGN) install(kSignals[i]);
  }
  RawMode mode(in, out);
  mode.active_ = true;
  return mode;
}

RawMode::RawMode(RawMode&& other) noexcept : in_(other.in_), out_(other.out_), active_(other.active_) {
  other.active_ = false;
}

RawMode::~RawMode() {
  if (!active_) return;
  sigset_t set, old;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  ::pthread_sigmask(SIG_BLOCK, &set, &old);
  give_back();
  for (int i = 0; i < 4; ++i) ::sigaction(kSignals[i], &g.previous[i], nullptr);
  g.active = 0;
  g.cursor_hidden = 0;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::expected<void, std::error_code> RawMode::hide_cursor() {
  if (auto written = write_all(out_, kHideCursor); !written) return written;
  g.cursor_hidden = 1;
  return {};
}

std::expected<void, std::error_code> RawMode::show_cursor() {
  g.cursor_hidden = 0;
  return write_all(out_, kShowCursor);
}

std::expected<Key, std::error_code> RawMode::read_key(std::chrono::milliseconds escape_wait) {
  using Kind = Key::Kind;
  auto first = read_byte(in_);
  if (!first) return std::unexpected(first.error());
  const unsigned char b = *first;
  // The next byte of a sequence, when it comes soon; a sequence cut short is some other key.
  auto next = [&]() -> std::expected<std::optional<unsigned char>, std::error_code> {
    auto ready = byte_within(in_, escape_wait);
    if (!ready) return std::unexpected(ready.error());
    if (!*ready) return std::nullopt;
    auto byte = read_byte(in_);
    if (!byte) return std::unexpected(byte.error());
    return *byte;
  };
  if (b == 0x1b) {
    auto intro = next();
    if (!intro) return std::unexpected(intro.error());
    if (!*intro) return Key{Kind::Escape};
    if (**intro == 'O') {
      auto final = next();
      if (!final) return std::unexpected(final.error());
      if (*final == 'A') return Key{Kind::Up};
      if (*final == 'B') return Key{Kind::Down};
      return Key{Kind::Other};
    }
    if (**intro != '[') return Key{Kind::Other};  // Alt and a key
    // A control sequence: parameter and intermediate bytes, then one final byte.
    for (;;) {
      auto c = next();
      if (!c) return std::unexpected(c.error());
      if (!*c) return Key{Kind::Other};
      if (**c >= 0x40 && **c <= 0x7e) {
        if (**c == 'A') return Key{Kind::Up};
        if (**c == 'B') return Key{Kind::Down};
        return Key{Kind::Other};
      }
    }
  }
  if (b == '\r' || b == '\n') return Key{Kind::Enter};
  if (b == 0x7f || b == 0x08) return Key{Kind::Backspace};
  if (b < 0x80) return Key{Kind::Char, b};
  // UTF-8: the lead byte says how many continuation bytes follow.
  int more = (b & 0xe0) == 0xc0 ? 1 : (b & 0xf0) == 0xe0 ? 2 : (b & 0xf8) == 0xf0 ? 3 : -1;
  if (more < 0) return Key{Kind::Other};
  char32_t ch = b & (0x3f >> more);
  for (int i = 0; i < more; ++i) {
    auto c = next();
    if (!c) return std::unexpected(c.error());
    if (!*c || (**c & 0xc0) != 0x80) return Key{Kind::Other};
    ch = (ch << 6) | (**c & 0x3f);
  }
  return Key{Kind::Char, ch};
}

}  // namespace qv::platform
