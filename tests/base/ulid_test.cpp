/*
 * Checks the making and recognising of ULIDs, which have 26 characters: ten for the time in
 * milliseconds and sixteen that tell ids of the same moment apart. Tests that compare exact text
 * fix the clock first, and the one that compares whole ids also replaces the source of the second
 * part.
 */
#include "base/ulid.h"

#include <gtest/gtest.h>

#include <set>

#include "base/clock.h"

namespace qv {
namespace {

TEST(UlidTest, FreshIdsHaveTheFormAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto id = core::new_ulid();
    ASSERT_TRUE(core::is_ulid(id)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UlidTest, TimePartEncodesMilliseconds) {
  testing_hooks::ScopedClock clock(core::TimePoint(std::chrono::milliseconds(1469918176385)));
  // The time part of the ULID specification's own example.
  EXPECT_EQ(core::new_ulid().substr(0, 10), "01ARYZ6S41");
}

TEST(UlidTest, DeterministicSourceForTests) {
  testing_hooks::ScopedClock clock(std::int64_t{0});
  // With the clock at 0 the time part is ten zeros, and this source counts up from 1, so whole ids
  // can be predicted.
  testing_hooks::ScopedUlids ulids;
  EXPECT_EQ(core::new_ulid(), "00000000000000000000000001");
  EXPECT_EQ(core::new_ulid(), "00000000000000000000000002");
}

TEST(UlidTest, IsUlidRefusesOtherTexts) {
  EXPECT_FALSE(core::is_ulid(""));
  EXPECT_FALSE(core::is_ulid("01ARYZ6S41TSV4RRFFQ69G5FAU"));  // U is not in the alphabet
  // Ten characters of five bits hold 50 bits, so the first one may be 7 at most.
  EXPECT_FALSE(core::is_ulid("81ARYZ6S41TSV4RRFFQ69G5FAV"));  // above 48 bits
  EXPECT_TRUE(core::is_ulid("01ARYZ6S41TSV4RRFFQ69G5FAV"));
}

}  // namespace
}  // namespace qv
