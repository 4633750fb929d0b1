// Every dictation test runs on two processors (see processors.h); the threads they start inherit it.
#include <gtest/gtest.h>

#include "dictation/support/processors.h"

namespace {

class TwoProcessors : public ::testing::Environment {
 public:
  void SetUp() override { qv::testing::run_on_two_processors(); }
};

[[maybe_unused]] ::testing::Environment* const kTwoProcessors = ::testing::AddGlobalTestEnvironment(new TwoProcessors);

}  // namespace
