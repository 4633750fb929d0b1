/*
 * Fixes how JSON text is read and written back: which texts are refused and at what position,
 * which numbers stay integers, and how values are printed. A table of bad texts serves two tests,
 * one for parse and one that runs two Readers side by side, building the value with one and only
 * checking the text with the other. The writer is used to show that checked text passes through a
 * message unchanged.
 */
#include "mcp/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/json_writer.h"

namespace qv::json {
namespace {

struct Bad {
  std::string input;
  std::string text;
};

const Bad kBadTexts[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"\"ab", "EOF while parsing a string at line 1 column 3"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\n  \"a\": x\n}", "expected value at line 2 column 8"},
      {"\"\xc3\x28\"", "invalid unicode code point at line 1 column 4"},
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
      {"[\"\xc3\\n\"]", "invalid unicode code point at line 1 column 6"},
};

TEST(JsonReader, RefusesWithExactTextAndPosition) {
  for (const auto& c : kBadTexts) {
    SCOPED_TRACE(c.input);
    auto v = parse(c.input);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().text(), c.text);
  }
}

// A value checked without being built (to be passed on as written) is refused exactly as reading
// it refuses it, and is otherwise its text from its first byte to its last.
TEST(JsonReader, ChecksANestedTextAsItReadsTheValue) {
  std::vector<std::string> texts;
  for (const auto& c : kBadTexts) texts.push_back(c.input);
  for (std::string good : {" {\"a\" : [1, 2.50, \"\\u00e9\\ud83d\\ude00\\n\xc3\xa9\"], \"b\": {}} ,", "\"\"", "-0.0e+1",
                           "[true,false,null]"})
    texts.push_back(good);
  // The value will sit inside a message object, which takes up one of the 127 levels. 126 brackets
  // plus the object can just be read back below; 127 plus the object make 128, which parse
  // refuses, so the nested read has to refuse the second text itself.
  texts.push_back(std::string(126, '[') + std::string(126, ']'));
  texts.push_back(std::string(127, '[') + std::string(127, ']'));
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    // Two readers over the same text, since reading moves the offset that is compared later.
    Reader values(text), checked(text);
    auto value = values.nested_value();
    auto written = checked.nested_text();
    // Only agreement is demanded, so refused and accepted texts can share one loop.
    ASSERT_EQ(value.has_value(), written.has_value());
    if (!value) {
      EXPECT_EQ(written.error().text(), value.error().text());
      continue;
    }
    EXPECT_EQ(checked.offset(), values.offset());
    // Reached only for accepted texts, which hold at least one byte that is not blank, so the
    // search finds a start. Blanks before the value are not part of the written text.
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    EXPECT_EQ(*written, std::string_view(text).substr(start, values.offset() - start));
    // Carried in a message, it is written out unchanged.
    const Value message = {{"id", 1}, {"result", verbatim(*written)}};
    EXPECT_EQ(write_compact(message), "{\"id\":1,\"result\":" + std::string(*written) + "}");
    // Reading the message back shows that the text put in verbatim still means the value the other
    // reader built.
    EXPECT_EQ(*parse(write_compact(message)), (Value{{"id", 1}, {"result", *value}}));
  }
}

// The refusal comes at the bracket that opens level 128, hence column 128, before any closing
// bracket is read.
TEST(JsonReader, NestsAtMost127Levels) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).has_value());
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto v = parse(deep);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().text(), "recursion limit exceeded at line 1 column 128");
}

// Whole numbers from -2^63 to 2^64-1 stay integers, and one step past either end turns into a
// double. A fraction or exponent makes a double even when the value is whole, as in 5.0 and 1e2.
// -0 is a double too, as an integer could not keep its sign. 1e-400 is too small for a double and
// becomes 0.0, whereas 1e400 in the table above is refused.
TEST(JsonReader, KeepsNumberKinds) {
  auto v = parse(R"([0, 18446744073709551615, -9223372036854775808, 18446744073709551616,
                     -9223372036854775809, 5.0, 1e2, -0, 1e-400])");
  ASSERT_TRUE(v.has_value()) << v.error().text();
  const auto& a = *v;
  EXPECT_TRUE(a[0].is_number_unsigned());
  EXPECT_EQ(a[1].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_EQ(a[2].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(a[3].is_number_float());
  EXPECT_TRUE(a[4].is_number_float());
  EXPECT_TRUE(a[5].is_number_float());
  EXPECT_TRUE(a[6].is_number_float());
  EXPECT_TRUE(a[7].is_number_float());
  EXPECT_EQ(a[8].get<double>(), 0.0);
}

// The repeated key keeps its first place and takes its last value: b stays ahead of a but holds 3.
TEST(JsonReader, KeepsKeyOrderAndTakesTheLastOfARepeatedKey) {
  auto v = parse(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(write_compact(*v), R"({"b":3,"a":2})");
}

TEST(JsonReader, DecodesEscapes) {
  auto v = parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->get<std::string>(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

// Whole doubles keep ".0", so that they are read back as doubles and not as integers. The switch
// to an exponent lies between 1e15, written out in full, and 1e16; on the small side 0.0001 is
// still written out and 1e-7 is not. JSON has no infinity, so null stands in for it.
TEST(JsonWriter, FormatsDoublesInShortestForm) {
  const std::pair<double, const char*> kCases[] = {
      {1.0, "1.0"},       {0.85, "0.85"},     {1e-7, "1e-7"},  {100.0, "100.0"},
      {2.5, "2.5"},       {-0.0, "-0.0"},     {1e16, "1e16"},  {1e15, "1000000000000000.0"},
      {1.5e300, "1.5e300"}, {0.0001, "0.0001"}, {123.456, "123.456"},
  };
  for (const auto& [v, text] : kCases) EXPECT_EQ(format_double(v), text);
  EXPECT_EQ(format_double(std::numeric_limits<double>::infinity()), "null");
}

TEST(JsonWriter, WritesPrettyWithTwoSpaces) {
  Value v = Value::object();
  v["a"] = Value::array();
  v["b"] = Value::object();
  v["c"] = Value::array({1, "x\ty\x01\xc3\xa9/"});
  v["d"] = nullptr;
  v["e"] = 1.0;
  EXPECT_EQ(write_pretty(v),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    \"x\\ty\\u0001\xc3\xa9/\"\n  ],\n"
            "  \"d\": null,\n  \"e\": 1.0\n}");
  EXPECT_EQ(write_compact(v), "{\"a\":[],\"b\":{},\"c\":[1,\"x\\ty\\u0001\xc3\xa9/\"],\"d\":null,\"e\":1.0}");
}

}  // namespace
}  // namespace qv::json
