/*
 * Checks the name the system reports after set_thread_name. Linux keeps at most 15 bytes and a
 * terminating null, so the 18 bytes of "quillvane-presence" end up as "quillvane-prese".
 */
#include "platform/thread_name.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace qv::platform {
namespace {

// Names a thread of its own, so the test runner's thread keeps its name; the join makes seen
// complete before it is returned.
std::string name_in_thread(std::string_view name) {
  std::string seen;
  std::thread t([&] {
    set_thread_name(name);
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen = buf;
  });
  t.join();
  return seen;
}

TEST(ThreadName, ShortensToFifteenBytesBetweenCharacters) {
  struct Case {
    std::string_view given, kept;
  } cases[] = {
      {"quillvane-host", "quillvane-host"},
      {"quillvane-presence", "quillvane-prese"},
      {"dictation-whis\xE2\x82\xAC", "dictation-whis"},  // a 3-byte character would straddle byte 15
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.given));
    EXPECT_EQ(name_in_thread(c.given), c.kept);
  }
}

}  // namespace
}  // namespace qv::platform
