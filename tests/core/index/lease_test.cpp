/*
 * Checks a lease kept as one JSON value in the meta table: first its text form and parser alone,
 * then taking, renewing and releasing it in a temporary index. The row tests plant a value with
 * plain SQL, call the lease functions and read the row back raw and parsed. The current time is
 * passed in as milliseconds, so nothing waits.
 */
#include "core/index/lease.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/index/index.h"
#include "testing/temp_dir.h"

namespace qv::index {
namespace {

using namespace std::chrono_literals;

TEST(LeaseTest, JsonForms) {
  EXPECT_EQ(*lease_json({42, "01HOLDER", -5}), R"({"pid":42,"holder":"01HOLDER","heartbeat":-5})");
  struct Case {
    const char* text;
    std::optional<Lease> lease;
  };
  // Key order, unknown keys and the positional array form are accepted; a missing or repeated key,
  // a wrong type or trailing text is not. 4294967296 is one past an unsigned 32-bit pid, and
  // 9223372036854775808 one past INT64_MAX.
  const Case cases[] = {
      {R"({"pid":42,"holder":"h","heartbeat":7})", Lease{42, "h", 7}},
      {R"( {"heartbeat":7,"extra":[1],"holder":"h","pid":42} )", Lease{42, "h", 7}},
      {R"([42,"h",-7])", Lease{42, "h", -7}},
      {R"({"pid":42,"holder":"h"})", std::nullopt},
      {R"({"pid":42,"holder":"h","heartbeat":7,"pid":43})", std::nullopt},
      {R"({"pid":-1,"holder":"h","heartbeat":7})", std::nullopt},
      {R"({"pid":4294967296,"holder":"h","heartbeat":7})", std::nullopt},
      {R"({"pid":42,"holder":7,"heartbeat":7})", std::nullopt},
      {R"({"pid":42,"holder":"h","heartbeat":1.5})", std::nullopt},
      {R"({"pid":42,"holder":"h","heartbeat":9223372036854775808})", std::nullopt},
      {R"([42,"h"])", std::nullopt},
      {R"({"pid":42,"holder":"h","heartbeat":7} x)", std::nullopt},
      {"busy", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_lease(c.text), c.lease);
  }
}

class LeaseRowTest : public ::testing::Test {
 protected:
  void SetUp() override { index_.emplace(std::move(*open_writable(dir_ / "index.sqlite"))); }
  void store(std::string_view value) {
    ASSERT_TRUE(index_->db().execute("INSERT OR REPLACE INTO meta(key, value) VALUES ('embed_lease', ?1)", value));
  }
  std::optional<std::string> raw() {
    auto st = *index_->db().prepare("SELECT value FROM meta WHERE key = 'embed_lease'");
    if (!*st.step()) return std::nullopt;
    return *st.get<std::string>(0);
  }
  Result<bool> take(std::string_view holder, std::int64_t now) { return acquire_lease(*index_, holder, 9, now, 180s); }

  // Declared before index_, so destroyed after it: the database closes first.
  qv::testing::TempDir dir_;
  std::optional<Index> index_;
};

TEST_F(LeaseRowTest, TakingRenewingAndStaleness) {
  const std::int64_t now = 1'700'000'000'000;
  ASSERT_TRUE(*take("A", now));
  EXPECT_EQ(raw(), R"({"pid":9,"holder":"A","heartbeat":1700000000000})");
  EXPECT_EQ(*read_lease(*index_), (Lease{9, "A", now}));

  struct Case {
    const char* name;
    std::string row;
    std::int64_t now;
    bool taken;
  };
  // The age must exceed 180'000 ms before another holder may take the row. Both extremes would
  // overflow a plain now - heartbeat: -2 - INT64_MAX lies one below INT64_MIN, while -1 would
  // still fit.
  const Case cases[] = {
      {"exactly 180 s old is fresh", *lease_json({1, "A", now - 180'000}), now, false},
      {"one ms more is stale", *lease_json({1, "A", now - 180'001}), now, true},
      {"a future heartbeat stays fresh", *lease_json({1, "A", now + 1'000'000}), now, false},
      {"heartbeat at the minimum does not overflow", *lease_json({1, "A", INT64_MIN}), now, true},
      {"heartbeat at the maximum does not overflow", *lease_json({1, "A", INT64_MAX}), -2, false},
      {"our own row with another pid is renewed", *lease_json({77, "B", now}), now, true},
      {"an unreadable row is free", "busy", now, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.row);
    ASSERT_EQ(*take("B", c.now), c.taken);
    if (c.taken) {
      EXPECT_EQ(*read_lease(*index_), (Lease{9, "B", c.now}));
    } else {
      // Compares the raw text, since a refused attempt must not rewrite the row at all.
      EXPECT_EQ(raw(), c.row);
    }
  }
}

TEST_F(LeaseRowTest, ReleasingOnlyOurOwnRow) {
  store(*lease_json({1, "A", 5}));
  ASSERT_TRUE(release_lease_row(*index_, "B"));
  EXPECT_TRUE(raw());
  ASSERT_TRUE(release_lease_row(*index_, "A"));
  EXPECT_FALSE(raw());
  // An unreadable row names no holder, so releasing leaves it, although taking treats it as free.
  store("busy");
  ASSERT_TRUE(release_lease_row(*index_, "A"));
  EXPECT_EQ(raw(), "busy");
  EXPECT_EQ(*read_lease(*index_), std::nullopt);
}

}  // namespace
}  // namespace qv::index
