/*
 * Pins down what an MCP client sees of the memory tools: the tool list with its schemas, the
 * server info, and the answers to calls that are unknown, malformed or refused. Some tests send
 * JSON-RPC lines through an mcp::Session with call(), others use list_tools(), get_tool() or
 * call_tool() directly. Many expectations compare whole JSON texts, so key order, wording and line
 * breaks count. A changed description, instruction text or version therefore needs its literal or
 * length changed here too.
 */
#include "agents/tools/memory_server.h"

#include <gtest/gtest.h>

#include "core/cortex.h"
#include "core/usage.h"
#include "mcp/json_writer.h"
#include "testing/temp_dir.h"

namespace qv::server {
namespace {

TEST(ToolList, ListsTheTwelveToolsByNameWithTheirDescriptions) {
  // Each name is paired with the byte length of its description. The loop compares by index, so
  // the alphabetical order of the list is checked as well.
  const std::pair<const char*, std::size_t> kTools[] = {
      {"add_fact", 188},       {"append_to_note", 94}, {"deprecate_decision", 160},
      {"get_note", 100},       {"list_recent", 98},    {"record_decision", 141},
      {"related", 55},         {"retire_fact", 88},    {"revalidate_fact", 178},
      {"search_memory", 498},  {"wake_up", 142},       {"write_memory", 120},
  };
  json::Value tools = list_tools();
  // Stops the test on a wrong count, so the loop never indexes past the end.
  ASSERT_EQ(tools.size(), 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(kTools[i].first);
    const auto& t = tools[i];
    EXPECT_EQ(t["name"], kTools[i].first);
    EXPECT_EQ(t["description"].get<std::string>().size(), kTools[i].second);
    std::vector<std::string> keys;
    for (const auto& [k, v] : t.items()) keys.push_back(k);
    // This order is not alphabetical, so it holds only if the JSON value keeps its keys in the
    // order they were inserted.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema"}));
    std::vector<std::string> schema_keys;
    for (const auto& [k, v] : t["inputSchema"].items()) schema_keys.push_back(k);
    // Guards the two look-ups from the end that follow.
    ASSERT_GE(schema_keys.size(), 4u);
    EXPECT_EQ(schema_keys[schema_keys.size() - 2], "title");
    EXPECT_EQ(schema_keys.back(), "$schema");
  }
}

// The list is static, so the returned reference stays valid after the call and the tools are built
// once. An unknown name records a failure and returns the whole list, because the function has to
// return some reference.
const json::Value& schema_of(const char* tool) {
  static const json::Value tools = list_tools();
  for (const auto& t : tools)
    if (t["name"] == tool) return t["inputSchema"];
  ADD_FAILURE() << tool;
  return tools;
}

TEST(ToolList, PublishesExactSchemas) {
  // An optional parameter shows in two ways: its type also allows null, and it is missing from
  // "required". With no required parameter at all, as here, that key is left out altogether.
  EXPECT_EQ(json::write_compact(schema_of("wake_up")),
            R"({"type":"object","properties":{"k":{"type":["integer","null"],"format":"uint","minimum":0,)"
            R"("description":"How many items of each kind to return (default 10)."}},"title":"WakeUpParams",)"
            R"("$schema":"https://json-schema.org/draft/2020-12/schema"})");
  // The two correction fields accept null and are absent from "required"; the other three must be
  // given.
  EXPECT_EQ(json::write_compact(schema_of("revalidate_fact")),
            R"({"type":"object","properties":{"id":{"type":"string","description":"Id or path of the fact."},)"
            R"("still_true":{"type":"boolean","description":"Whether the fact still holds after checking."},)"
            R"("evidence":{"type":"string","description":"What you checked, e.g. \"read Cargo.toml\" or \"user confirmed today\"."},)"
            R"("correction":{"type":["string","null"],"description":"When it no longer holds: the corrected claim. Leave empty to retire it."},)"
            R"("correction_source":{"type":["string","null"],"description":"Source of the correction, if different from the evidence."}},)"
            R"("required":["id","still_true","evidence"],"title":"RevalidateParams",)"
            R"("$schema":"https://json-schema.org/draft/2020-12/schema"})");
  const auto& search = schema_of("search_memory")["properties"];
  EXPECT_EQ(search["query"]["description"].get<std::string>().size(), 662u);
  // Inside the raw string, \n is a backslash and an n, the JSON escape, so the description itself
  // contains real line breaks.
  EXPECT_EQ(json::write_compact(search["min_relevance"]),
            R"({"type":["number","null"],"format":"double","description":"Only return notes at least this relevant, 0 to 1 (default 0: no\ncutoff). 0.5 keeps notes closer to the best match than to an\naverage note."})");
  EXPECT_EQ(json::write_compact(search["tags"]),
            R"({"type":["array","null"],"items":{"type":"string"},"description":"Only notes carrying all these tags, e.g. [\"mcp\"]. The briefing lists\nthe cortex's tags."})");
  // Unlike k above, this signed integer carries no minimum; the 1 to 5 range is stated only in the
  // description.
  EXPECT_EQ(json::write_compact(schema_of("write_memory")["properties"]["importance"]),
            R"({"type":["integer","null"],"format":"int64","description":"1 (trivia) to 5 (critical)."})");
  // The same parameter has a description in search_memory but none here.
  EXPECT_EQ(json::write_compact(schema_of("write_memory")["properties"]["tags"]),
            R"({"type":["array","null"],"items":{"type":"string"}})");
  EXPECT_FALSE(schema_of("list_recent").contains("required"));
  EXPECT_EQ(json::write_compact(schema_of("search_memory")["required"]), R"(["query"])");
}

TEST(ServerInfo, NamesTheServerAndItsInstructions) {
  auto on = server_info();
  // The switched-off server keeps the same name and version; a client can tell the two apart by
  // the instructions.
  auto off = server_info_off();
  EXPECT_EQ(on.name, "quillvane");
  EXPECT_EQ(on.version, "0.9.1");
  EXPECT_EQ(off.name, "quillvane");
  EXPECT_EQ(off.version, "0.9.1");
  // The long text is held by its length and both ends, the short one below by its full wording.
  EXPECT_EQ(on.instructions.size(), 1138u);
  EXPECT_TRUE(on.instructions.starts_with("Quillvane is the user's long-term memory, shared"));
  EXPECT_TRUE(on.instructions.ends_with("read them freely but never change them."));
  EXPECT_EQ(off.instructions,
            "Quillvane, the user's long-term memory, is turned off for agents, so there are no memory tools in "
            "this session. If the user asks about memory, tell them to turn agents on in Quillvane or with "
            "`quillvane agents on`, and start a new session.");
  EXPECT_EQ(off.instructions.size(), 239u);
}

std::string call(mcp::Session& s, const std::string& line) {
  auto r = s.handle_value(*json::parse(line));
  return r ? json::write_compact(*r) : "<none>";
}

TEST(OffServer, DeclaresToolsButHasNone) {
  mcp::Session s(tool_server(OffServer{}));
  std::string init = call(s, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})");
  // Compares only the start of the reply; the full instruction text is covered by the ServerInfo
  // test.
  EXPECT_TRUE(init.starts_with(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},"serverInfo":{"name":"quillvane","version":"0.9.1"},"instructions":"Quillvane, the user's long-term memory, is turned off)"))
      << init;
  EXPECT_EQ(call(s, R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"), R"({"jsonrpc":"2.0","id":2,"result":{"tools":[]}})");
  // Calling a tool here is an unknown method, -32601, with the method's name as the message. The
  // live server below answers an unknown tool with -32602 instead.
  EXPECT_EQ(call(s, R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"search_memory","arguments":{"query":"x"}}})"),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"tools/call"}})");
}

TEST(ToolRouter, AnswersUnknownNamesAndParameterErrors) {
  // Declared first and so destroyed last, after the presence guard that was announced in it.
  testing::TempDir dir;
  auto guard = presence::announce(dir.path(), presence::Presence::create("claude-code", "/c", "0.9.1"));
  ASSERT_TRUE(guard.has_value());
  // The cortex is null, so the cases below must all be answered before a handler would need it.
  auto server = std::make_shared<MemoryServer>(MemoryServer{Actor::agent("claude-code"), nullptr, *guard});
  mcp::Session s(tool_server(server));
  // Names must match exactly: a capital, a trailing space or an empty name is not found, which is
  // a JSON-RPC error. Bad parameters for a known tool come back as a normal result with isError
  // set. Case 4 leaves out "arguments" and is told of the missing `query`, just as an empty object
  // would be.
  const std::pair<const char*, const char*> kCases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"Search_memory","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"tool not found"}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"search_memory ","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"tool not found"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":""}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"tool not found"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"search_memory"}})",
       R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"failed to deserialize parameters: missing field `query`"}],"isError":true}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"search_memory","arguments":{"query":"x","k":"ten"}}})",
       R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"failed to deserialize parameters: invalid type: string \"ten\", expected u64"}],"isError":true}})"},
  };
  for (const auto& [in, out] : kCases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(call(s, in), out);
  }
  // Neither unknown names nor parameter errors reach a handler: the session is not stamped.
  EXPECT_FALSE((*guard)->record().last_call.has_value());
}

TEST(ToolRouter, AnswersACoreRefusalAsAnErrorResultAndStampsThePresence) {
  testing::TempDir dir;
  auto guard = presence::announce(dir / "run", presence::Presence::create("codex", "/c", "0.9.1"));
  ASSERT_TRUE(guard.has_value());
  auto log = usage::open(dir / "usage.sqlite");
  ASSERT_TRUE(log.has_value());
  // The usage log moves into the cortex, so the report read further down comes from the same log
  // the call was written to.
  auto cortex = Cortex::assemble({dir.path(), {}, nullptr, own(std::make_unique<UsageLog>(std::move(*log)))});
  MemoryServer server{Actor::agent("codex"), cortex, *guard};

  auto outcome = call_tool(server, "list_recent", *json::parse(R"({"folder":"Memory"})"));
  // A refusal by the core still yields an outcome; it shows only in isError and the text.
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(json::write_compact(outcome->to_json()),
            R"({"content":[{"type":"text","text":"invalid input: unknown folder Memory"}],"isError":true})");
  // The call reached its handler, so the session is stamped although the tool refused.
  EXPECT_TRUE((*guard)->record().last_call.has_value());
  auto report = cortex->usage_report(1);
  ASSERT_TRUE(report.has_value());
  // The single refused call gives a single tool entry, counted as failed.
  ASSERT_EQ(report->tools.size(), 1u);
  EXPECT_EQ(report->tools[0].name, "list_recent");
  EXPECT_EQ(report->tools[0].failed, 1u);
  EXPECT_EQ(report->agents[0].name, "codex");
}

TEST(ToolRouter, LooksUpOneDefinitionByExactName) {
  // Asserted first because the next line dereferences the result.
  ASSERT_TRUE(get_tool("related").has_value());
  EXPECT_EQ(get_tool("related")->description, "Notes connected to a note by links, in both directions.");
  EXPECT_FALSE(get_tool("Related").has_value());
}

}  // namespace
}  // namespace qv::server
