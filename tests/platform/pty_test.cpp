/*
 * Runs short shell scripts on a pseudo-terminal and checks the text on its screen, the status wait
 * gives and the listing of the session. The waits carry time limits.
 */
#include "platform/pty.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

TEST(Pty, AProgramOnAPseudoTerminalSeesOneAndIsTyped) {
  auto child = PtyProcess::spawn({"/bin/sh", "-c", "test -t 0 && test -t 1 && read line && echo \"got $line\""}, {});
  ASSERT_TRUE(child);
  // Enter is sent as a carriage return; the terminal's input mode turns it into the newline that
  // ends the script's read.
  ASSERT_TRUE((*child)->type("hello\r"));
  EXPECT_EQ((*child)->wait(10s), 0);
  EXPECT_TRUE((*child)->screen().wait_for("got hello", 2s)) << (*child)->screen().text();
}

TEST(Pty, ASignalEndsTheProgramWithItsStatus) {
  // With exec, sleep takes the shell's place and pid, so SIGTERM (15) ends the process being
  // waited for and the status is 128 + 15 = 143.
  auto child = PtyProcess::spawn({"/bin/sh", "-c", "echo ready; exec sleep 30"}, {});
  ASSERT_TRUE(child);
  ASSERT_TRUE((*child)->screen().wait_for("ready", 5s));
  (*child)->signal(SIGTERM);
  EXPECT_EQ((*child)->wait(10s), 128 + SIGTERM);
}

// Members that end while the session is listed are left out; the listing never fails on them.
TEST(Pty, ASessionIsListedWhileItsMembersComeAndGo) {
  // Eight loops start /bin/true over and over, so processes keep ending while session_members
  // runs.
  auto child = PtyProcess::spawn({"/bin/sh", "-c", "echo ready; for i in 1 2 3 4 5 6 7 8; do (while :; do /bin/true; done) & done; wait"}, {});
  ASSERT_TRUE(child);
  ASSERT_TRUE((*child)->screen().wait_for("ready", 5s));
  const auto until = std::chrono::steady_clock::now() + 2s;
  while (std::chrono::steady_clock::now() < until) {
    for (const pid_t member : session_members((*child)->pid())) EXPECT_GT(member, 0);
  }
  (*child)->signal(SIGKILL);
  EXPECT_EQ((*child)->wait(10s), 128 + SIGKILL);
}

}  // namespace
}  // namespace qv::platform
