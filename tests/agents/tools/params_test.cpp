/*
 * Checks how the tools' parameter types read JSON arguments through from_arguments(), which gives
 * either a filled struct or an error text. The first test runs a table of refused inputs against
 * their exact messages, the second looks at the values read from accepted input. The messages are
 * what a calling agent gets to see, so their wording is part of the behaviour under test.
 */
#include "agents/tools/params.h"

#include <gtest/gtest.h>

namespace qv::server {
namespace {

// The text must be valid JSON: a parse failure is reported with the text, but the value is
// dereferenced regardless.
json::Value args(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return *v;
}

// Returns the error text for arguments that P refuses. Input that is accepted gives "<read>",
// which equals none of the expected messages and so shows up as a mismatch.
template <typename P>
std::string refusal(const char* text) {
  auto r = P::from_arguments(args(text));
  return r ? "<read>" : r.error();
}

TEST(ToolParams, RefusesWithTheReadersTexts) {
  // A wrong type is reported ahead of a missing field: {"k":"ten"} also lacks `query`, yet the
  // message is about "ten". Integers refuse any floating-point form, even a whole 5.0, and 1e2 is
  // shown as 100.0. 9223372036854775808 is 2^63, one more than an i64 can hold, so it is an
  // invalid value rather than an invalid type. Null is refused for required fields.
  const std::pair<std::string, std::string> kCases[] = {
      {refusal<SearchParams>("{}"), "missing field `query`"},
      {refusal<SearchParams>(R"({"Query":"x"})"), "missing field `query`"},
      {refusal<SearchParams>(R"({"k":"ten"})"), R"(invalid type: string "ten", expected u64)"},
      {refusal<SearchParams>(R"({"query":null})"), "invalid type: null, expected a string"},
      {refusal<SearchParams>(R"({"query":"x","k":5.0})"), "invalid type: floating point `5.0`, expected u64"},
      {refusal<SearchParams>(R"({"query":"x","k":1e2})"), "invalid type: floating point `100.0`, expected u64"},
      {refusal<SearchParams>(R"({"query":"x","k":-1})"), "invalid value: integer `-1`, expected u64"},
      {refusal<SearchParams>(R"({"query":"x","min_relevance":"0.5"})"), R"(invalid type: string "0.5", expected f64)"},
      {refusal<SearchParams>(R"({"query":"x","include_history":"true"})"),
       R"(invalid type: string "true", expected a boolean)"},
      {refusal<SearchParams>(R"({"query":"x","tags":"a"})"), R"(invalid type: string "a", expected a sequence)"},
      {refusal<SearchParams>(R"({"query":"x","tags":["a",7]})"), "invalid type: integer `7`, expected a string"},
      {refusal<SearchParams>(R"({"k":"x","folder":5})"), R"(invalid type: string "x", expected u64)"},
      {refusal<RevalidateParams>(R"({"id":"f","evidence":"e"})"), "missing field `still_true`"},
      {refusal<RevalidateParams>(R"({"id":"f","evidence":"e","still_true":"true"})"),
       R"(invalid type: string "true", expected a boolean)"},
      {refusal<RevalidateParams>(R"({"id":"f","evidence":"e","still_true":null})"),
       "invalid type: null, expected a boolean"},
      {refusal<RetireParams>(R"({"id":"f","reason":null})"), "invalid type: null, expected a string"},
      {refusal<RecordDecisionParams>(R"({"title":"t"})"), "missing field `context`"},
      {refusal<AppendParams>("{}"), "missing field `id`"},
      {refusal<AppendParams>(R"({"id":"x"})"), "missing field `content`"},
      {refusal<AddFactParams>(R"({"claim":"c"})"), "missing field `source_ref`"},
      {refusal<WriteMemoryParams>(R"({"content":"x","importance":3.5})"),
       "invalid type: floating point `3.5`, expected i64"},
      {refusal<WriteMemoryParams>(R"({"content":"x","importance":9223372036854775808})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {refusal<WakeUpParams>(R"({"k":-3})"), "invalid value: integer `-3`, expected u64"},
      {refusal<RecentParams>(R"({"folder":1})"), "invalid type: integer `1`, expected a string"},
      {refusal<GetNoteParams>(R"({"id":["x"]})"), "invalid type: sequence, expected a string"},
      {refusal<RelatedParams>(R"({"id":{}})"), "invalid type: map, expected a string"},
  };
  for (const auto& [got, want] : kCases) EXPECT_EQ(got, want);
}

TEST(ToolParams, ReadsValuesAndSkipsForeignKeys) {
  // Query, limit and extra are unknown keys and are skipped, whatever their type. The null k reads
  // as not given, and the integer 1 is accepted where a floating-point number is expected.
  auto s = SearchParams::from_arguments(
      args(R"({"query":"x","Query":"y","limit":5,"extra":[1,{}],"k":null,"min_relevance":1,"tags":[],"query":"z"})"));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->query, "z");  // a repeated key reads its last value
  EXPECT_FALSE(s->k.has_value());
  EXPECT_EQ(s->min_relevance, 1.0);
  // An empty list counts as given, unlike the absent tags of the next case.
  EXPECT_EQ(s->tags, std::vector<std::string>{});
  EXPECT_FALSE(s->folder.has_value());

  // The reader checks types, not meaning: empty content and an importance of -2, outside the
  // described 1 to 5, are both read as they stand.
  auto w = WriteMemoryParams::from_arguments(args(R"({"content":"","importance":-2,"project":"p","links":["a","b"]})"));
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->content, "");
  EXPECT_EQ(w->importance, -2);
  EXPECT_EQ(w->project, "p");
  EXPECT_EQ(w->links, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(w->tags.has_value());

  EXPECT_FALSE(WakeUpParams::from_arguments(args("{}"))->k.has_value());
  // Zero is kept as a value of its own and not taken for a missing k.
  EXPECT_EQ(WakeUpParams::from_arguments(args(R"({"k":0})"))->k, 0u);
  EXPECT_FALSE(RecentParams::from_arguments(args("{}"))->folder.has_value());
  auto r = RevalidateParams::from_arguments(args(R"({"id":"f","still_true":false,"evidence":"e","correction":null})"));
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->still_true);
  // For an optional field, an explicit null reads the same as leaving the key out.
  EXPECT_FALSE(r->correction.has_value());
}

}  // namespace
}  // namespace qv::server
