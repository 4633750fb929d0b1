#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

int main(int argc, char** argv) {
  // Tests write to pipes and sockets whose readers may be gone; that is an error to check, not
  // a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  // No test, and no program a test starts, ever asks the real download server or the real
  // model host: the release check stays off, and the download base and the model host are a
  // loopback port nothing listens on, unless a test that checks them says otherwise.
  ::setenv("QUILLVANE_NO_UPDATE_CHECK", "1", 1);
  ::setenv("QUILLVANE_DOWNLOAD_BASE", "http://127.0.0.1:1", 1);
  ::setenv("QUILLVANE_MODEL_HOST", "http://127.0.0.1:1", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
