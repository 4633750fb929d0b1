/*
 * Checks LazyLibrary with a library that loads and one that does not, through the pointer symbol
 * returns and the text why gives.
 */
#include "platform/shared_library.h"

#include <gtest/gtest.h>

namespace qv::platform {
namespace {

TEST(SharedLibrary, OpensOnFirstUseAndSaysWhyItCannot) {
  LazyLibrary zlib("libz.so.1");
  using Version = const char* (*)();
  auto version = reinterpret_cast<Version>(zlib.symbol("zlibVersion"));
  ASSERT_NE(version, nullptr) << zlib.why();
  EXPECT_STRNE(version(), "");
  // An unknown name in a loaded library gives null but leaves why empty, so callers must test the
  // pointer, not the text.
  EXPECT_EQ(zlib.symbol("no_such_function"), nullptr);
  EXPECT_EQ(zlib.why(), "");

  LazyLibrary missing("libquillvane-missing.so.7");
  EXPECT_EQ(missing.symbol("anything"), nullptr);
  EXPECT_NE(missing.why().find("libquillvane-missing.so.7"), std::string::npos) << missing.why();
}

}  // namespace
}  // namespace qv::platform
