/*
 * Tests terminal queries, raw mode and key decoding on a pseudo-terminal pair, so no real terminal
 * is needed. The code under test works on the terminal end, while the test plays the user on the
 * master end, writing key bytes there and reading the screen output back.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/pty.h"

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

// Compares the mode flags and control characters field by field; line speeds are left out.
bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(Terminal, WindowSizeAndFacts) {
  // Unequal, unusual numbers: swapped rows and columns or a default of 80 would show up.
  auto pty = PtyPair::open(30, 79);
  ASSERT_TRUE(pty) << pty.error().message();
  EXPECT_TRUE(is_terminal(pty->terminal.get()));
  auto size = window_size(pty->terminal.get());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->rows, 30u);
  EXPECT_EQ(size->columns, 79u);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_FALSE(is_terminal(pipe_fds[0]));
  EXPECT_FALSE(window_size(pipe_fds[1]));
  // A pipe has no window size, so the given fallback of 80 comes back.
  EXPECT_EQ(columns_or(pipe_fds[1], 80), 80u);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(Terminal, RawModeKeepsSignalsAndGivesTheSettingsBack) {
  auto pty = PtyPair::open(24, 80);
  ASSERT_TRUE(pty);
  const int t = pty->terminal.get();
  termios before{};
  ASSERT_EQ(::tcgetattr(t, &before), 0);
  {
    auto raw = RawMode::enter(t, t);
    ASSERT_TRUE(raw);
    termios during{};
    ASSERT_EQ(::tcgetattr(t, &during), 0);
    // Input arrives byte by byte and without echo, yet ISIG stays on, so Ctrl-C still raises its
    // signal.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(during.c_lflag & ISIG, 0u);
    EXPECT_FALSE(RawMode::enter(t, t));  // one question at a time
    ASSERT_TRUE(raw->hide_cursor());
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(t, &after), 0);
  EXPECT_TRUE(same_settings(before, after));
  // The RawMode object is gone by now; what it wrote waits in the pseudo-terminal until this
  // reader takes it.
  PtyReader screen(pty->master.get());
  // The hidden cursor is shown again on the way out.
  EXPECT_TRUE(screen.wait_for("\x1b[?25l\x1b[?25h", 2s));
}

TEST(Terminal, KeysFromTheirBytes) {
  auto pty = PtyPair::open(24, 80);
  ASSERT_TRUE(pty);
  // Declared after the pair, so it is destroyed first and can restore the settings while the
  // descriptor is still open.
  auto raw = RawMode::enter(pty->terminal.get(), pty->terminal.get());
  ASSERT_TRUE(raw);
  using K = Key::Kind;
  struct Case {
    std::string bytes;
    K kind;
    char32_t ch = 0;
  };
  // A character of several bytes must come back as one key: C3 A9 gives the single code point
  // U+00E9. Kinds other than Char expect ch to stay 0.
  const std::vector<Case> cases = {
      {"\x1b[A", K::Up},        {"\x1b[B", K::Down},      {"\x1bOA", K::Up},          {"\x1bOB", K::Down},
      {"\r", K::Enter},         {"\x7f", K::Backspace},   {"\x08", K::Backspace},     {"a", K::Char, U'a'},
      {" ", K::Char, U' '},     {"\xc3\xa9", K::Char, U'é'}, {"\xe2\x9d\xaf", K::Char, U'❯'},
      {"\x1b[3~", K::Other},    {"\x1b[1;5C", K::Other},  {"\x1bx", K::Other},        {"\t", K::Char, U'\t'},
      {"\x1b", K::Escape},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Each sequence goes out in one write, since a lone ESC is also the first byte of the longer
    // ones and only what follows tells them apart.
    ASSERT_EQ(::write(pty->master.get(), c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    auto key = raw->read_key();
    ASSERT_TRUE(key) << key.error().message();
    EXPECT_EQ(key->kind, c.kind);
    EXPECT_EQ(key->ch, c.ch);
  }
}

}  // namespace
}  // namespace qv::platform
