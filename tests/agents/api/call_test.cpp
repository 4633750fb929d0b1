/*
 * Pins down how read_call turns a request body into an operation, and the exact text of each
 * refusal. The refusal helper reduces either outcome to one string, so tables and single checks
 * compare plain text. The tests go from refused bodies through the unknown-operation message to
 * accepted calls, their defaults and the records nested in them. Several limits are tested from
 * both sides, with the refused value in the table and the accepted one in a later test.
 */
#include "agents/api/call.h"

#include <gtest/gtest.h>

namespace qv::host {
namespace {

// A body that is accepted comes back as "read as <operation>", so a wrong acceptance shows up as a
// readable mismatch, and the same helper can check that a body is read.
std::string refusal(std::string_view body) {
  auto call = read_call(body);
  if (call) return "read as " + std::string(op_name(*call));
  EXPECT_EQ(call.error().kind, ApiErrorKind::invalid);
  return call.error().error;
}

TEST(CallReaderTest, Refusals) {
  // The object around the value adds one level, so 127 arrays make 128 levels and are refused,
  // while 126 make 127 and are read. The prefix before the arrays is 17 characters long, which
  // puts the 127th opening bracket at column 144, the position in the expected text.
  const std::string nested127 = std::string(127, '[') + std::string(127, ']');
  const std::string nested126 = std::string(126, '[') + std::string(126, ']');
  struct Case {
    std::string body;
    std::string text;
  };
  // Syntax errors and faults in `op` itself carry a line and column; faults in an operation's
  // fields do not. In the array form the length leaves out the operation's name, so
  // ["save_note","a"] has length 1, and too few elements are worded differently from too many.
  // Numbers separate a wrong type from a wrong range: 5.0 is an invalid type for usize, -1 an
  // invalid value, and 4294967296 is one more than u32 holds.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `op` at line 1 column 2"},
      {"[]", "missing field `op` at line 1 column 2"},
      {"\"info\"", "invalid type: string \"info\", expected internally tagged enum Call at line 1 column 6"},
      {"5", "invalid type: integer `5`, expected internally tagged enum Call at line 1 column 1"},
      {R"({"op":"info","op":"tree"})", "duplicate field `op` at line 1 column 17"},
      {R"({"op":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 7"},
      {R"({"op":[1]})", "invalid type: sequence, expected variant identifier at line 1 column 6"},
      {R"({"op":"info"} x)", "trailing characters at line 1 column 15"},
      {R"({"op":"info",})", "trailing comma at line 1 column 14"},
      {R"({"op":"read_note"})", "missing field `path`"},
      {R"({"op":"read_note","path":5})", "invalid type: integer `5`, expected a string"},
      {R"({"op":"create_note","title":"x"})", "missing field `dir`"},
      {R"({"op":"read_note","path":"a","path":"b"})", "duplicate field `path`"},
      {R"({"op":"graph","notes_only":null})", "invalid type: null, expected a boolean"},
      {R"({"op":"search","query":"x","k":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"op":"search","query":"x","k":5.0})", "invalid type: floating point `5.0`, expected usize"},
      {R"({"op":"usage","days":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"undo_move","id":"1"})", "invalid type: string \"1\", expected u64"},
      {R"(["save_note","a"])", "invalid length 1, expected struct variant Call::SaveNote with 3 elements"},
      {R"(["read_note"])", "invalid length 0, expected struct variant Call::ReadNote with 1 element"},
      {R"(["info",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["read_note","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"write_memory","memory":{"title":"t"}})", "missing field `content`"},
      {R"({"op":"write_memory","memory":{"content":"c","tags":null}})", "invalid type: null, expected a sequence"},
      {R"({"op":"write_memory","memory":{"content":"c","content":"d"}})", "duplicate field `content`"},
      {R"({"op":"write_memory","memory":"x"})", "invalid type: string \"x\", expected struct NewMemory"},
      {R"({"op":"write_memory","memory":["c"]})", "invalid length 1, expected struct NewMemory with 7 elements"},
      {R"({"op":"query","query":["q"]})", "invalid length 1, expected struct SearchQuery with 7 elements"},
      {R"({"op":"query","query":{"query":"q","k":null}})", "invalid type: null, expected usize"},
      {R"({"op":"query","query":{"query":"q","min_relevance":"1"}})", "invalid type: string \"1\", expected f64"},
      {R"({"op":"info","x":)" + nested127 + "}", "recursion limit exceeded at line 1 column 144"},
  };
  for (const auto& c : cases) {
    // The trace names the body of a failing row, and since EXPECT_EQ does not stop the test, the
    // remaining rows still run.
    SCOPED_TRACE(c.body);
    EXPECT_EQ(refusal(c.body), c.text);
  }
}

TEST(CallReaderTest, UnknownOperationListsEveryNameWithPosition) {
  // Operation names are case-sensitive. Only the start and end of the list are compared, so a name
  // added in the middle leaves this test passing, while one added after `usage` breaks it. Column
  // 12 is the closing quote of "Info".
  auto text = refusal(R"({"op":"Info"})");
  EXPECT_TRUE(text.starts_with("unknown variant `Info`, expected one of `info`, `tree`, `read_note`")) << text;
  EXPECT_TRUE(text.ends_with("`model_download`, `usage` at line 1 column 12")) << text;
}

TEST(CallReaderTest, Reads) {
  // A key the operation does not have is passed over, even when another operation uses it.
  EXPECT_EQ(refusal(R"({"op":"info","path":"x"})"), "read as info");
  EXPECT_EQ(refusal(std::string(R"({"op":"info","x":)") + std::string(126, '[') + std::string(126, ']') + "}"),
            "read as info");

  // `op` may come last: the fields before it have to be kept until the operation is known.
  auto late_op = read_call(R"({"path":"memory/a.md","title":"ignored","op":"read_note"})");
  ASSERT_TRUE(late_op);
  EXPECT_EQ(std::get<op::ReadNote>(*late_op).path, "memory/a.md");

  // A missing base, a null one and an array that stops before it all read as no base. The array
  // form therefore accepts two elements here, although its refusal text speaks of 3.
  for (auto body : {R"({"op":"save_note","path":"p","content":"c"})",
                    R"({"op":"save_note","path":"p","content":"c","base":null})", R"(["save_note","p","c"])"}) {
    auto call = read_call(body);
    ASSERT_TRUE(call) << body;
    const auto& save = std::get<op::SaveNote>(*call);
    EXPECT_EQ(save.content, "c");
    EXPECT_FALSE(save.base);
  }

  auto graph = read_call(R"({"op":"graph"})");
  ASSERT_TRUE(graph);
  EXPECT_FALSE(std::get<op::Graph>(*graph).notes_only);

  // The largest u32 is still read; the refusal table holds the next number up.
  auto usage = read_call(R"({"op":"usage","days":4294967295})");
  ASSERT_TRUE(usage);
  EXPECT_EQ(std::get<op::Usage>(*usage).days, 4294967295u);

  auto search = read_call(R"({"op":"search","query":"x"})");
  ASSERT_TRUE(search);
  // A search without `k` leaves it unset, whereas the query record below fills in 10.
  EXPECT_FALSE(std::get<op::Search>(*search).k);
}

TEST(CallReaderTest, NestedRecords) {
  // The seven fields checked here match the seven elements named in the refusal of a short
  // SearchQuery, so `project` is an extra key that nested records pass over too.
  auto q = read_call(R"({"op":"query","query":{"query":"plans","project":"x"}})");
  ASSERT_TRUE(q);
  const auto& query = std::get<op::Query>(*q).query;
  EXPECT_EQ(query.query, "plans");
  EXPECT_EQ(query.k, 10u);
  EXPECT_FALSE(query.folder);
  EXPECT_TRUE(query.tags.empty());
  EXPECT_EQ(query.min_relevance, 0);
  EXPECT_FALSE(query.include_history);
  EXPECT_FALSE(query.expand);

  // Position decides the field: 3 is k and the fourth element is include_history. Four of the
  // seven elements are enough, the rest taking defaults, while the table refuses a record of one.
  auto positional = read_call(R"(["query",["q",3,null,true]])");
  ASSERT_TRUE(positional);
  EXPECT_EQ(std::get<op::Query>(*positional).query.k, 3u);
  EXPECT_TRUE(std::get<op::Query>(*positional).query.include_history);

  // A null title reads as no title, unlike null tags, which the table refuses. The importance of 9
  // must come through unchanged.
  auto m = read_call(
      R"({"op":"write_memory","memory":{"content":"c","title":null,"tags":["a"],"importance":9,"project":"p"}})");
  ASSERT_TRUE(m);
  const auto& memory = std::get<op::WriteMemory>(*m).memory;
  EXPECT_EQ(memory.content, "c");
  EXPECT_FALSE(memory.title);
  EXPECT_EQ(memory.tags, std::vector<std::string>{"a"});
  EXPECT_EQ(memory.importance, 9);
}

}  // namespace
}  // namespace qv::host
