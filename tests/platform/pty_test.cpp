#include "platform/pty.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace qv::platform {
namespace {

using namespace std::chrono_literals;

TEST(Pty, AProgramOnAPseudoTerminalSeesOneAndIsTyped) {
  auto child = PtyProcess::spawn({"/bin/sh", "-c", "test -t 0 && test -t 1 && read line && echo \"got $line\""}, {});
  ASSERT_TRUE(child);
  ASSERT_TRUE((*child)->type("hello\r"));
  EXPECT_EQ((*child)->wait(10s), 0);
  EXPECT_TRUE((*child)->screen().wait_for("got hello", 2s)) << (*child)->screen().text();
}

TEST(Pty, ASignalEndsTheProgramWithItsStatus) {
  auto child = PtyProcess::spawn({"/bin/sh", "-c", "echo ready; exec sleep 30"}, {});
  ASSERT_TRUE(child);
  ASSERT_TRUE((*child)->screen().wait_for("ready", 5s));
  (*child)->signal(SIGTERM);
  EXPECT_EQ((*child)->wait(10s), 128 + SIGTERM);
}

}  // namespace
}  // namespace qv::platform
