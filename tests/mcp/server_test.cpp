/*
 * Checks what a Session answers to single JSON-RPC messages, without any transport. A line is
 * parsed, given to handle_value and the answer is written compactly, so the comparisons also fix
 * the order of keys. Behind the session stands a small tool server that echoes its arguments,
 * which makes visible what the session passed on. Clients can open with initialize, which fixes a
 * revision and records the peer, or name a revision in the _meta of a request, and both ways are
 * tested.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>

#include "mcp/json_writer.h"

namespace qv::mcp {
namespace {

// Stands in for the real tools. The answer of "echo" holds the arguments as they were received, so
// a test can see defaults the session filled in; other names give an error whose code and message
// should reach the client unchanged.
class FakeServer : public ToolServer {
 public:
  ServerIdentity identity() const override { return {"quillvane", "0.9.1", "be kind"}; }
  Value list_tools() const override { return Value::array({Value::object({{"name", "echo"}})}); }
  std::expected<Value, RpcError> call_tool(const std::string& name, const Value& arguments) const override {
    // With the third member left empty, the expected answer has no "data" key.
    if (name != "echo") return std::unexpected(RpcError{rpc_code::kInvalidParams, "tool not found", {}});
    return Value::object({{"echo", arguments}});
  }
};

std::string roundtrip(Session& s, const std::string& line) {
  auto v = json::parse(line);
  EXPECT_TRUE(v.has_value()) << line;
  auto r = s.handle_value(*v);
  return r ? json::write_compact(*r) : "<none>";
}

// The version is pasted in without escaping, so it must not hold quotes or backslashes.
std::string init(const char* version) {
  return std::string(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")") +
         version + R"(","capabilities":{},"clientInfo":{"name":"claude-code","version":"2.1"}}})";
}

// A revision that initialize knows is echoed; anything else is answered with 2025-11-25, be it
// newer or older. The match is on the whole string, so "2025-06-18x" does not pass as 2025-06-18.
// 2026-07-28 also falls back here, although a request may name it in its _meta, as the last test
// shows.
TEST(McpSession, NegotiatesTheProtocolRevision) {
  const std::pair<const char*, const char*> kCases[] = {
      {"2024-11-05", "2024-11-05"}, {"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"},
      {"2026-07-28", "2025-11-25"}, {"1999-01-01", "2025-11-25"}, {"2025-06-18x", "2025-11-25"},
  };
  for (const auto& [asked, answered] : kCases) {
    SCOPED_TRACE(asked);
    // A new session for each case, so that no case starts from what an earlier initialize left
    // behind.
    Session s(std::make_shared<FakeServer>());
    EXPECT_EQ(roundtrip(s, init(asked)),
              std::string(R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":")") + answered +
                  R"(","capabilities":{"tools":{}},"serverInfo":{"name":"quillvane","version":"0.9.1"},"instructions":"be kind"}})");
  }
}

TEST(McpSession, KeepsTheClientsInformation) {
  Session s(std::make_shared<FakeServer>());
  EXPECT_FALSE(s.peer().has_value());
  // The answer is dropped here; what counts is the peer that handling the message leaves in the
  // session.
  roundtrip(s, init("2025-06-18"));
  ASSERT_TRUE(s.peer().has_value());
  EXPECT_EQ(s.peer()->client_name, "claude-code");
  EXPECT_EQ(s.peer()->client_version, "2.1");
  EXPECT_EQ(s.peer()->protocol_version, "2025-06-18");
}

// One initialized session answers the whole table.
TEST(McpSession, AnswersRequestsByTheTable) {
  Session s(std::make_shared<FakeServer>());
  roundtrip(s, init("2025-11-25"));
  // Absent arguments reach the tool as {}, while an absent name is refused with -32602. Methods
  // that are not served give -32601 with the method name as the message, whether known to the
  // protocol or made up. A notification and a stray result get no answer. A wrong jsonrpc version
  // is still answered under the request's own id, but an array has no id to echo, so the answer
  // carries null.
  const std::pair<const char*, const char*> kCases[] = {
      {R"({"jsonrpc":"2.0","id":2,"method":"ping"})", R"({"jsonrpc":"2.0","id":2,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":"a","method":"tools/list","params":{}})",
       R"({"jsonrpc":"2.0","id":"a","result":{"tools":[{"name":"echo"}]}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo"}})",
       R"({"jsonrpc":"2.0","id":3,"result":{"echo":{}}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"b":1,"a":2}}})",
       R"({"jsonrpc":"2.0","id":3,"result":{"echo":{"b":1,"a":2}}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"nope","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"tool not found"}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"arguments":{}}})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"missing field `name`"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"prompts/list"})", R"({"jsonrpc":"2.0","id":6,"result":{"prompts":[]}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})", R"({"jsonrpc":"2.0","id":7,"result":{"resources":[]}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"resources/templates/list"})",
       R"({"jsonrpc":"2.0","id":8,"result":{"resourceTemplates":[]}})"},
      {R"({"jsonrpc":"2.0","id":9,"method":"completion/complete","params":{}})",
       R"({"jsonrpc":"2.0","id":9,"result":{"completion":{"values":[]}}})"},
      {R"({"jsonrpc":"2.0","id":10,"method":"prompts/get","params":{"name":"x"}})",
       R"({"jsonrpc":"2.0","id":10,"error":{"code":-32601,"message":"prompts/get"}})"},
      {R"({"jsonrpc":"2.0","id":11,"method":"tasks/get","params":{}})",
       R"({"jsonrpc":"2.0","id":11,"error":{"code":-32601,"message":"tasks/get"}})"},
      {R"({"jsonrpc":"2.0","id":12,"method":"Made Up/thing"})",
       R"({"jsonrpc":"2.0","id":12,"error":{"code":-32601,"message":"Made Up/thing"}})"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", "<none>"},
      {R"({"jsonrpc":"2.0","id":13,"result":{}})", "<none>"},
      {R"({"jsonrpc":"1.0","id":14,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":14,"error":{"code":-32600,"message":"Invalid Request: jsonrpc must be \"2.0\""}})"},
      {R"([1])", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: not an object"}})"},
  };
  for (const auto& [in, out] : kCases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(roundtrip(s, in), out);
  }
}

// Requests that name their revision in _meta carry what they need themselves, so no initialize is
// sent. The named revision holds for one request only: ping is refused with -32601 under
// 2026-07-28, yet the last ping, without _meta, is answered in the same session that has just
// served requests under that revision.
TEST(McpSession, ChecksTheMetaOfTheNewestRevision) {
  Session s(std::make_shared<FakeServer>());
  // The revision is judged before the other fields: 2030-01-01 comes without clientCapabilities,
  // but the answer is the unsupported version with the list of supported ones, not the missing
  // field. server/discover needs the _meta even when the request names no revision, and then both
  // missing fields are listed in one message. tools/list without it would be an ordinary request.
  const std::pair<const char*, const char*> kCases[] = {
      {R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/clientCapabilities"}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"server/discover","params":{}})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"request _meta is missing or has malformed required fields: io.modelcontextprotocol/protocolVersion, io.modelcontextprotocol/clientCapabilities"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2030-01-01"}}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32022,"message":"Unsupported protocol version","data":{"requested":"2030-01-01","supported":["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"]}}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"server/discover","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})",
       R"({"jsonrpc":"2.0","id":4,"result":{"supportedVersions":["2024-11-05","2025-03-26","2025-06-18","2025-11-25","2026-07-28"],"capabilities":{"tools":{}},"serverInfo":{"name":"quillvane","version":"0.9.1"},"instructions":"be kind","resultType":"complete","ttlMs":0,"cacheScope":"private","_meta":{"io.modelcontextprotocol/serverInfo":{"name":"quillvane","version":"0.9.1"}}}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"ping"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})",
       R"({"jsonrpc":"2.0","id":6,"result":{"tools":[{"name":"echo"}]}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", R"({"jsonrpc":"2.0","id":7,"result":{}})"},
  };
  for (const auto& [in, out] : kCases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(roundtrip(s, in), out);
  }
}

}  // namespace
}  // namespace qv::mcp
