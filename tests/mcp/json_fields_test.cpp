/*
 * Pins the exact wording that typed reads of a JSON value give when the value does not fit.
 * Literals are parsed first, then given to describe or to a reader, and the result or the whole
 * error string is compared. The wording that describe gives for a found value returns inside the
 * refusals, so a change to it breaks both tests.
 */
#include "mcp/json_fields.h"

#include <gtest/gtest.h>

namespace qv::json {
namespace {

// Takes the value out of the parse result without checking it, so the text passed in must be valid
// JSON.
Value v(const char* text) { return *parse(text); }

TEST(JsonFields, DescribesFoundValues) {
  const std::pair<const char*, const char*> kCases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"7", "integer `7`"},
      {"-1", "integer `-1`"},
      {"5.0", "floating point `5.0`"},
      {"1e2", "floating point `100.0`"},
      {"2.5", "floating point `2.5`"},
      {R"("a\"b\\c\td\n\u0001")", R"(string "a\"b\\c\td\n\u{1}")"},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, found] : kCases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(describe(v(text)), found);
  }
}

TEST(JsonFields, ReadsByKindWithExactRefusals) {
  EXPECT_EQ(read_string(v("null")).error(), "invalid type: null, expected a string");
  EXPECT_EQ(read_bool(v("\"true\"")).error(), R"(invalid type: string "true", expected a boolean)");
  // -1 is an integer outside the range, hence "invalid value"; 5.0 is refused by type although it
  // is whole.
  EXPECT_EQ(read_unsigned(v("-1"), UINT64_MAX, "u64").error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(read_unsigned(v("5.0"), UINT64_MAX, "u64").error(),
            "invalid type: floating point `5.0`, expected u64");
  EXPECT_EQ(read_unsigned(v("4294967296"), UINT32_MAX, "u32").error(),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(*read_unsigned(v("18446744073709551615"), UINT64_MAX, "u64"), UINT64_MAX);
  EXPECT_EQ(*read_i64(v("-2")), -2);
  EXPECT_EQ(read_i64(v("9223372036854775808")).error(),
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(read_i64(v("3.5")).error(), "invalid type: floating point `3.5`, expected i64");
  // 18446744073709551616 is 2^64, too large for any integer kind, so it arrives as a double and is
  // refused by type. 2^63 above still fits an unsigned integer and is refused by value.
  EXPECT_EQ(read_i64(v("18446744073709551616")).error(),
            "invalid type: floating point `1.8446744073709552e19`, expected i64");
  EXPECT_EQ(*read_f64(v("1")), 1.0);
  EXPECT_EQ(read_f64(v("\"0.5\"")).error(), R"(invalid type: string "0.5", expected f64)");
  EXPECT_EQ(read_string_list(v("\"a\"")).error(), R"(invalid type: string "a", expected a sequence)");
  // The refusal is that of the bad element alone, with no index or mention of the list.
  EXPECT_EQ(read_string_list(v(R"(["a", 7])")).error(), "invalid type: integer `7`, expected a string");
  EXPECT_TRUE(read_string_list(v("[]"))->empty());
  EXPECT_EQ(missing_field("query"), "missing field `query`");
}

}  // namespace
}  // namespace qv::json
