#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
  // Tests write to pipes and sockets whose readers may be gone; that is an error to check, not
  // a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
