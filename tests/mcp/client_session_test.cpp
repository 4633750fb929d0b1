/*
 * Runs ClientSession against a fake server and checks both ends: what the caller gets back, and
 * the exact requests the server saw. open_session makes the session most tests use, with fixed
 * headers that has_line then looks for. A session opens with a handshake and sends its DELETE when
 * it is destroyed, so a test that counts requests must let it go first. The last tests sort
 * failures by kind, which tells a caller whether the request may have arrived.
 */
#include "mcp/client_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mcp/json_writer.h"
#include "mcp/support/fake_mcp_server.h"
#include "testing/loopback.h"

namespace qv::mcp {
namespace {

using namespace std::chrono_literals;
using testing::FakeMcpServer;

// Returns null after noting a failure, because EXPECT lets the function go on; callers therefore
// assert on the pointer before they use it. The message is built only when the check fails, so
// error() isn't asked of a session that opened.
std::shared_ptr<ClientSession> open_session(const std::string& url) {
  ClientOptions options;
  options.url = url;
  options.headers = {{"authorization", "Bearer T"}, {"x-quillvane-client", "codex"}};
  auto session = ClientSession::open(std::move(options), 3s);
  EXPECT_TRUE(session.has_value()) << session.error().error.message;
  return session ? *session : nullptr;
}

// Finds a whole header line: with a line break on both sides, "mcp-session-id: s-1" doesn't match
// s-10. The request line has no break before it and can't be found this way.
bool has_line(const std::string& request, const std::string& line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(ClientSession, HandshakeCarriesTheHeadersAndTheSessionEndsWithDelete) {
  FakeMcpServer server(FakeMcpServer::Then::reply, R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})");
  {
    auto session = open_session(server.url());
    ASSERT_TRUE(session);
    EXPECT_EQ(session->session_id(), "s-1");
    EXPECT_EQ(session->server_info()["serverInfo"]["name"], "fake");
    // A null Value means no params: the request checked below has no such member at all, rather
    // than one set to null.
    auto listed = session->request("tools/list", Value());
    ASSERT_TRUE(listed.has_value()) << listed.error().error.message;
    EXPECT_EQ(*listed, Value::parse(R"({"tools":[]})"));
  }
  auto seen = server.requests();
  // The four are initialize, the initialized notification, tools/list and the DELETE sent when the
  // block above ended. Read inside that block, the list would lack the last.
  ASSERT_EQ(seen.size(), 4u);
  for (const auto& r : seen) {
    EXPECT_TRUE(has_line(r, "authorization: Bearer T")) << r;
    EXPECT_TRUE(has_line(r, "x-quillvane-client: codex")) << r;
  }
  EXPECT_TRUE(seen[0].starts_with("POST /mcp ")) << seen[0];
  EXPECT_TRUE(has_line(seen[0], "accept: application/json, text/event-stream")) << seen[0];
  EXPECT_TRUE(has_line(seen[0], "content-type: application/json")) << seen[0];
  // The server hands out the session id in its answer to this first request, so it can't be in it
  // yet.
  EXPECT_EQ(seen[0].find("mcp-session-id"), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), std::string::npos) << seen[1];
  for (int i : {1, 2}) {
    EXPECT_TRUE(has_line(seen[i], "mcp-session-id: s-1")) << seen[i];
    EXPECT_TRUE(has_line(seen[i], "mcp-protocol-version: 2025-06-18")) << seen[i];
  }
  EXPECT_NE(seen[2].find(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"), std::string::npos) << seen[2];
  EXPECT_TRUE(seen[3].starts_with("DELETE /mcp ")) << seen[3];
  EXPECT_TRUE(has_line(seen[3], "mcp-session-id: s-1")) << seen[3];
}

// A result to be passed on comes back as the server wrote it, spacing and number forms kept; one
// that is no JSON value is refused as an answer read into values is.
TEST(ClientSession, AVerbatimResultIsTheServersTextChecked) {
  // Chosen to change if it were parsed and written again: blanks around the braces, an escaped
  // letter and the number 1.50 with its last zero. The id comes after the result, so the answer's
  // order mustn't matter either.
  const std::string result = R"({ "content" : [{"type":"text","text":"a\"b\u00e9"}], "score": 1.50 })";
  FakeMcpServer server(FakeMcpServer::Then::reply, R"({"jsonrpc":"2.0","result":)" + result + R"(, "id":1})");
  auto session = open_session(server.url());
  ASSERT_TRUE(session);
  auto called = session->request("tools/call", Value::parse(R"({"name":"search_memory"})"), ResultForm::verbatim);
  ASSERT_TRUE(called.has_value()) << called.error().error.message;
  // write_compact would drop the blanks of an ordinary value; that they survive shows the text was
  // carried through.
  EXPECT_EQ(json::write_compact(*called), result);

  // Line breaks between its tokens would split the client's line: such a result is written again.
  {
    FakeMcpServer spread(FakeMcpServer::Then::reply, "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"a\":\r\n[1,\n2]}}");
    auto again = open_session(spread.url());
    ASSERT_TRUE(again);
    auto rewritten = again->request("tools/call", Value::parse(R"({"name":"search_memory"})"), ResultForm::verbatim);
    ASSERT_TRUE(rewritten.has_value()) << rewritten.error().error.message;
    EXPECT_EQ(json::write_compact(*rewritten), R"({"a":[1,2]})");
  }

  // Three ways of not being JSON: an escape that doesn't exist, bytes that aren't UTF-8, and a
  // comma before the closing brace. Passing text on verbatim must not skip these checks.
  for (std::string bad : {R"({"text":"a\x"})", "{\"text\":\"\xc3\x28\"}", R"({"a":1,})"}) {
    SCOPED_TRACE(bad);
    FakeMcpServer refusing(FakeMcpServer::Then::reply, R"({"jsonrpc":"2.0","id":1,"result":)" + bad + "}");
    auto again = open_session(refusing.url());
    ASSERT_TRUE(again);
    auto refused = again->request("tools/call", Value::parse(R"({"name":"search_memory"})"), ResultForm::verbatim);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().error.message, "Unexpected response type");
  }
}

TEST(ClientSession, FailuresTellWhetherTheRequestMayHaveArrived) {
  using Kind = ClientFailure::Kind;
  struct Case {
    const char* name;
    FakeMcpServer::Then then;
    std::string body;
    Kind kind;
    int code;
    std::string message;
  };
  // One row for each kind of failure. The last is an answer to id 7 while the request had id 1: it
  // must not be taken for the result, nor for a broken transport.
  const Case cases[] = {
      {"error reply", FakeMcpServer::Then::reply,
       R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,"message":"tool not found","data":{"x":1}}})", Kind::reply,
       -32602, "tool not found"},
      {"closed after the request", FakeMcpServer::Then::close, "", Kind::closed, -32603, "Transport closed"},
      {"session unknown", FakeMcpServer::Then::not_found, "", Kind::send, -32603,
       "Transport send error: session not found (HTTP status 404: Not Found: Session not found)"},
      {"someone else's answer", FakeMcpServer::Then::reply, R"({"jsonrpc":"2.0","id":7,"result":{}})", Kind::other,
       -32603, "Unexpected response type"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMcpServer server(c.then, c.body);
    auto session = open_session(server.url());
    ASSERT_TRUE(session);
    auto called = session->request("tools/call", Value::parse(R"({"name":"write_memory","arguments":{}})"));
    ASSERT_FALSE(called.has_value());
    EXPECT_EQ(called.error().kind, c.kind);
    EXPECT_EQ(called.error().error.code, c.code);
    EXPECT_EQ(called.error().error.message, c.message);
    // Only a failed send and a closed connection count as transport failures; an error the server
    // replied with doesn't.
    EXPECT_EQ(called.error().transport(), c.kind == Kind::send || c.kind == Kind::closed);
    if (c.kind == Kind::reply) {
      EXPECT_EQ(called.error().error.data, Value::parse(R"({"x":1})"));
    }
  }
}

TEST(ClientSession, NothingListeningIsASendErrorAndSilenceATimeout) {
  // A port that was just free: nothing listens there.
  const auto bound = testing::loopback_socket(0);
  // The socket stays bound without listening, so connections are refused and no other program can
  // take the port before the second half uses it.
  const int fd = bound.fd;
  const std::string url = "http://127.0.0.1:" + std::to_string(bound.port) + "/mcp";
  ClientOptions options;
  options.url = url;
  auto refused = ClientSession::open(options, 3s);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ClientFailure::Kind::send);
  EXPECT_EQ(refused.error().error.message, "Transport send error: Couldn't connect to server");

  // Listening, but nobody ever answers.
  ::listen(fd, 4);
  // Once the socket listens, the kernel completes the connection without an accept. The client can
  // connect and send, and only the 300 ms limit ends its wait.
  auto silent = ClientSession::open(options, 300ms);
  ::close(fd);
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(silent.error().kind, ClientFailure::Kind::timeout);
  // A timeout isn't a transport failure: the connection was fine, and the answer may merely be
  // late.
  EXPECT_FALSE(silent.error().transport());
  EXPECT_TRUE(silent.error().error.message.starts_with("request timeout after ")) << silent.error().error.message;
}

}  // namespace
}  // namespace qv::mcp
