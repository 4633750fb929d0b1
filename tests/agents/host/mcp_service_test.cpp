/*
 * Runs the MCP service end to end: a real host on a local port, a real cortex in a temporary
 * folder and raw HTTP requests. A test first calls initialize(), which yields a session id, and
 * passes that id in the headers of later requests. rpc() handles calls expected to succeed and
 * returns the JSON-RPC message, while exchange() gives the bare HTTP answer for refusals and
 * deletions. Tests that need other timings stop the default host and start another.
 */
#include "agents/host/mcp_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "agents/host/percent.h"
#include "agents/host/server.h"
#include "agents/support/raw_http.h"
#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "core/usage.h"
#include "mcp/json_reader.h"
#include "mcp/json_writer.h"
#include "testing/temp_dir.h"

namespace qv::host {
namespace {

using testing::RawConnection;
using testing::RawResponse;
using Headers = std::vector<std::pair<std::string, std::string>>;

// An engine whose only route is MCP, over a real cortex.
class McpOnlyEngine final : public Engine {
 public:
  McpOnlyEngine(std::shared_ptr<Cortex> cortex, McpTimings timings) : cortex_(std::move(cortex)), timings_(timings) {}
  std::expected<json::Value, ApiError> call(std::string_view) override { return unsupported(); }
  std::expected<std::string, ApiError> import_asset(std::string_view, std::string_view) override { return unsupported(); }
  std::expected<std::string, ApiError> read_asset(std::string_view) override { return unsupported(); }
  // Passes the agent name and stop signal on unchanged, adding the shared cortex and the test's
  // timings, so that short expiry or keep-alive times reach the real service.
  std::shared_ptr<McpService> mcp_service(const std::string& agent, ShutdownSignal stop) override {
    return make_mcp_service(cortex_, agent, std::move(stop), timings_);
  }

 private:
  // One refusal serves the three calls that a test of the MCP route does not need.
  static std::unexpected<ApiError> unsupported() { return std::unexpected(ApiError{ApiErrorKind::failed, "not here"}); }
  std::shared_ptr<Cortex> cortex_;
  McpTimings timings_;
};

class McpServiceTest : public ::testing::Test {
 protected:
  // Builds index, usage log, cortex and host in that order, as each step uses the ones before. It
  // runs in SetUp with default timings; a test wanting others must reset the host first and then
  // call it again, which reuses the same folder.
  void start_host(McpTimings timings = {}) {
    root = core::init_cortex(dir / "cortex").value();
    auto idx = index::open_writable(root / ".quillvane" / "index.sqlite");
    // A failed assertion here returns from start_host only, not from a test that called it
    // directly.
    ASSERT_TRUE(idx) << idx.error().message();
    auto log = usage::open(root / ".quillvane" / "usage.sqlite");
    ASSERT_TRUE(log) << log.error().message();
    cortex = Cortex::assemble({root, own(std::make_unique<index::Index>(std::move(*idx))), nullptr,
                               own(std::make_unique<UsageLog>(std::move(*log)))});
    // The engine ignores the path it is asked to open and serves the fixture's cortex. The cortex
    // is captured by value, so the shared pointer keeps it alive for as long as the host keeps the
    // opener.
    auto opener = [cortex = cortex, timings](const std::filesystem::path&, ChangePublisher) -> Opened {
      return std::make_shared<McpOnlyEngine>(cortex, timings);
    };
    auto started = start(std::nullopt, opener, std::nullopt);
    ASSERT_TRUE(started.has_value()) << started.error();
    host.emplace(std::move(*started));
    port = *endpoint_port(host->endpoint());
    // Token, cortex path and agent name go with the requests built from these headers. The path is
    // percent-encoded because it travels in a header.
    base = {{"authorization", "Bearer " + host->endpoint().token}, {"x-quillvane-cortex", percent_encode(root.string())},
            {"x-quillvane-client", "codex"}};
  }
  void SetUp() override { start_host(); }

  // Adds to the base headers what a valid POST needs. Extra headers are appended, not substituted,
  // so a test that wants another accept or content-type value has to start from base.
  Headers headers(std::optional<std::string> session, Headers extra = {}) {
    Headers h = base;
    h.push_back({"accept", "application/json, text/event-stream"});
    h.push_back({"content-type", "application/json"});
    if (session) h.push_back({"mcp-session-id", *session});
    h.insert(h.end(), extra.begin(), extra.end());
    return h;
  }

  // Opens a new connection per request, so a session carries over through its header and not
  // through the socket.
  std::optional<RawResponse> exchange(const std::string& method, Headers h, std::optional<std::string> body = {}) {
    RawConnection c(port);
    c.send(testing::make_request(method, "/mcp", h, body));
    return c.read_response();
  }

  // The first event of a stream: an id of its own, the reconnection delay and empty data.
  static bool priming(std::string_view chunk) {
    static const std::regex form("id: [0-9]+\nretry: 3000\ndata: \n\n");
    // Matches the whole chunk, so a chunk that also held the answer would fail.
    return std::regex_match(chunk.begin(), chunk.end(), form);
  }
  static std::string priming_id(std::string_view chunk) {
    // Skips the four characters of "id: " and stops at the line end: in "id: 17\n" the break is at
    // 6, and 6 - 4 gives the two characters "17".
    return std::string(chunk.substr(4, chunk.find('\n') - 4));
  }

  // The one JSON-RPC message of an event-stream answer.
  static json::Value message_of(const RawResponse& r) {
    EXPECT_EQ(r.header("content-type"), "text/event-stream");
    // Index just past the first blank line, where the priming event ends. The search for the
    // answer must start here, because the priming event has a "data: " line of its own.
    const auto primed = r.body.find("\n\n") + 2;
    EXPECT_TRUE(priming(r.body.substr(0, primed))) << r.body;
    auto at = r.body.find("data: ", primed);
    EXPECT_NE(at, std::string::npos) << r.body;
    // EXPECT_NE does not stop the method, so this return keeps the position from being used when
    // nothing was found.
    if (at == std::string::npos) return {};
    auto end = r.body.find("\n\n", at);
    // The 6 is the length of "data: ". With the marker at 40 and the blank line at 48, the JSON is
    // the 2 characters from 46.
    auto parsed = json::parse(std::string_view(r.body).substr(at + 6, end - at - 6));
    EXPECT_TRUE(parsed) << r.body;
    return parsed ? *parsed : json::Value();
  }

  // Returns the new session's id, or an empty string if no answer or no id came back, so callers
  // that go on with it should check.
  std::string initialize() {
    auto r = exchange("POST", headers(std::nullopt),
                      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                      R"("capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200);
    auto m = message_of(*r);
    EXPECT_EQ(m["result"]["serverInfo"]["name"], "quillvane");
    EXPECT_EQ(m["result"]["protocolVersion"], "2025-06-18");
    auto id = r->header("mcp-session-id");
    EXPECT_TRUE(id);
    return id.value_or("");
  }

  // Pastes params in as raw JSON, so it must already be valid. The request id is fixed at 7, which
  // the answers repeat. A JSON-RPC error also comes with status 200 and is returned like a result.
  json::Value rpc(const std::string& session, const std::string& method, const std::string& params) {
    auto r = exchange("POST", headers(session), R"({"jsonrpc":"2.0","id":7,"method":")" + method + R"(","params":)" + params + "}");
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << r->body;
    return message_of(*r);
  }

  qv::testing::TempDir dir;
  std::filesystem::path root;
  std::shared_ptr<Cortex> cortex;
  // Declared after the folder and the cortex, so it is destroyed before them and the server is
  // down before its files go.
  std::optional<RunningHost> host;
  std::uint16_t port = 0;
  Headers base;
};

TEST_F(McpServiceTest, SessionServesTheMemoryToolsAsTheAgentUntilDeleted) {
  std::string session = initialize();
  ASSERT_FALSE(session.empty());

  auto note = exchange("POST", headers(session), R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  ASSERT_TRUE(note);
  // A notification has no id and gets no JSON-RPC answer, just an accepted status with an empty
  // body.
  EXPECT_EQ(note->status, 202);
  EXPECT_EQ(note->body, "");

  auto tools = rpc(session, "tools/list", "{}")["result"]["tools"];
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t["name"].get<std::string>());
  // Compares names and order, so a new tool must be added here at its place in the alphabet.
  EXPECT_EQ(names, (std::vector<std::string>{"add_fact", "append_to_note", "deprecate_decision", "get_note",
                                             "list_recent", "record_decision", "related", "retire_fact",
                                             "revalidate_fact", "search_memory", "wake_up", "write_memory"}));

  auto written = rpc(session, "tools/call",
                     R"({"name":"write_memory","arguments":{"content":"Quokkas live on Rottnest Island.","title":"Quokka home"}})");
  ASSERT_EQ(written["result"]["isError"], false) << written;
  // The tool's result is JSON inside a text field, so it has to be parsed a second time.
  auto summary = json::parse(written["result"]["content"][0]["text"].get<std::string>());
  ASSERT_TRUE(summary);
  // The source comes from the client header in base: "codex" becomes "agent:codex".
  EXPECT_EQ((*summary)["source"], "agent:codex");

  auto found = rpc(session, "tools/call", R"({"name":"search_memory","arguments":{"query":"quokkas"}})");
  auto hits = json::parse(found["result"]["content"][0]["text"].get<std::string>());
  ASSERT_TRUE(hits) << found;
  ASSERT_EQ(hits->size(), 1u);
  // The file is named after the title given to write_memory, and the search finds the note at
  // once, without a separate indexing step in the test.
  EXPECT_EQ((*hits)[0]["path"], "memory/Quokka home.md");

  auto unknown = rpc(session, "tools/call", R"({"name":"save_note","arguments":{}})");
  EXPECT_EQ(unknown["error"]["code"], -32602);
  EXPECT_EQ(unknown["error"]["message"], "tool not found");

  auto del = exchange("DELETE", headers(session));
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 200);
  auto after = exchange("POST", headers(session), R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 404);
  EXPECT_EQ(after->body, "Not Found: Session not found");
}

TEST_F(McpServiceTest, TransportRefusals) {
  std::string session = initialize();
  const std::string list = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
  struct Case {
    std::string name, method;
    // The accept and content-type cases build on base, since headers() would already have added
    // the valid values.
    Headers headers;
    std::optional<std::string> body;
    int status;
    // The complete body expected, not a part of it.
    std::string text;
  } cases[] = {
      {"no session id", "POST", headers(std::nullopt), list, 400, "Bad Request: Session ID is required"},
      {"unknown session id", "POST", headers("nope"), list, 404, "Not Found: Session not found"},
      {"GET without session id", "GET", headers(std::nullopt), {}, 400, "Bad Request: Session ID is required"},
      {"GET resuming a stream", "GET", headers(session, {{"last-event-id", "1"}}), {}, 405,
       "Method Not Allowed: event streams are not resumed"},
      {"GET resuming a stream of an unknown session", "GET", headers("nope", {{"last-event-id", "1"}}), {}, 404,
       "Not Found: Session not found"},
      {"DELETE of an unknown session", "DELETE", headers("nope"), {}, 404, "Not Found: Session not found"},
      {"PUT", "PUT", headers(session), list, 405, "Method Not Allowed"},
      {"no event-stream in accept", "POST", [&] { auto h = base; h.push_back({"accept", "application/json"});
         h.push_back({"content-type", "application/json"}); return h; }(), list, 406,
       "Not Acceptable: Client must accept both application/json and text/event-stream"},
      {"text body", "POST", [&] { auto h = base; h.push_back({"accept", "application/json, text/event-stream"});
         h.push_back({"content-type", "text/plain"}); return h; }(), list, 415,
       "Unsupported Media Type: Content-Type must be application/json"},
      {"unknown protocol version", "POST", headers(session, {{"mcp-protocol-version", "1999-01-01"}}), list, 400,
       "Bad Request: Unsupported protocol version: 1999-01-01"},
      {"body over 8 MiB", "POST", headers(session), std::string(kMcpBodyLimit + 1, ' '), 413,
       "Payload Too Large: the body exceeds 8388608 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = exchange(c.method, c.headers, c.body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.text);
  }
  // A session of one agent name is unknown under another.
  Headers as_claude = headers(session);
  // Changes the agent name in place, because appending would leave two client headers. The session
  // id stays the same, so the 404 comes from the name alone.
  for (auto& [k, v] : as_claude) if (k == "x-quillvane-client") v = "claude-code";
  auto claude = exchange("POST", as_claude, list);
  ASSERT_TRUE(claude);
  EXPECT_EQ(claude->status, 404);
  // The session survived every refusal.
  EXPECT_EQ(rpc(session, "tools/list", "{}")["result"]["tools"].size(), 12u);
}

TEST_F(McpServiceTest, GetStreamKeepsAliveDoesNotBlockOthersAndEndsWithTheSession) {
  // Ends the host from SetUp before the fixture's cortex, port and headers are replaced.
  host.reset();
  // The first value is how long a session may stay idle, the second the gap between keep-alives:
  // 50 ms brings one quickly, and 300 s rules out expiry during the test.
  start_host({std::chrono::seconds(300), std::chrono::milliseconds(50)});
  std::string session = initialize();
  RawConnection stream(port);
  Headers h = base;
  h.push_back({"accept", "text/event-stream"});
  h.push_back({"mcp-session-id", session});
  stream.send(testing::make_request("GET", "/mcp", h));
  // Reads just the head, because the body does not end while the session lives.
  auto head = stream.read_head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-type"), "text/event-stream");
  EXPECT_EQ(head->header("cache-control"), "no-cache");
  EXPECT_EQ(head->header("x-accel-buffering"), "no");
  auto first = stream.read_chunk();
  ASSERT_TRUE(first);
  EXPECT_TRUE(priming(*first)) << *first;
  // A line starting with a colon is a comment in an event stream, so clients ignore it while the
  // connection stays busy.
  EXPECT_EQ(stream.read_chunk(), ":\n\n");

  // Short requests go on while the stream is open.
  EXPECT_EQ(rpc(session, "tools/list", "{}")["result"]["tools"].size(), 12u);

  auto del = exchange("DELETE", headers(session));
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 200);
  bool ended = false;
  // Keep-alives sent before the deletion may still be waiting to be read, so up to 100 chunks are
  // taken until the stream ends.
  for (int i = 0; i < 100 && !ended; ++i) {
    auto chunk = stream.read_chunk();
    ended = !chunk;
    if (chunk) {
      EXPECT_EQ(*chunk, ":\n\n");
    }
  }
  EXPECT_TRUE(ended);
}

TEST_F(McpServiceTest, CallsHeldAtTheIndexLeaveTheServiceAnswering) {
  std::string session = initialize();
  std::vector<std::unique_ptr<RawConnection>> held;
  std::set<std::string> ids;
  {
    // Held until the inner block closes. The six searches cannot finish before that, so anything
    // answered inside the block was answered while they were stuck.
    auto index = cortex->lock_index();  // every search waits for the index
    for (int i = 0; i < 6; ++i) {
      held.push_back(std::make_unique<RawConnection>(port));
      held.back()->send(testing::make_request(
          "POST", "/mcp", headers(session),
          R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_memory","arguments":{"query":"harbour"}}})"));
      // The stream's first event is sent once the call has been handed to a thread.
      ASSERT_TRUE(held.back()->read_head());
      auto first = held.back()->read_chunk();
      ASSERT_TRUE(first);
      ASSERT_TRUE(priming(*first)) << *first;
      ids.insert(priming_id(*first));
    }
    EXPECT_EQ(ids.size(), held.size());  // no two streams share an event id
    // A ping does not need the index, so it must be answered even with six calls waiting. If those
    // calls occupied the threads that serve requests, it would hang.
    auto ping = rpc(session, "ping", "{}");
    EXPECT_EQ(json::write_compact(ping), R"({"jsonrpc":"2.0","id":7,"result":{}})");
  }
  // The lock is free by now, so the waiting searches complete. The priming event was read earlier,
  // which makes the next chunk the answer itself.
  for (auto& h : held) {
    auto answer = h->read_chunk();
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with(R"(data: {"jsonrpc":"2.0","id":1,"result":)")) << *answer;
  }
}

TEST_F(McpServiceTest, IdleSessionsExpire) {
  host.reset();
  start_host({std::chrono::milliseconds(100), std::chrono::seconds(15)});
  std::string session = initialize();
  // Three times the 100 ms idle limit, leaving room for the service to notice the expiry.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto r = exchange("POST", headers(session), R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

// The official SDK's streamable-HTTP client talks to the host as an agent harness would.
TEST_F(McpServiceTest, OfficialSdkClientRunsASession) {
  const std::string deps = QV_DEPS_DIR;
  // Needs both the installed package and a node command; without either the test is skipped, not
  // failed.
  if (!std::filesystem::exists(deps + "/mcp-sdk/node_modules/@modelcontextprotocol/sdk/package.json") ||
      std::system("command -v node >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "the MCP SDK is not installed (scripts/fetch-deps.sh)";
  }
  auto quote = [](const std::string& s) { return "'" + s + "'"; };  // test paths hold no quote
  // The time limit of 60 seconds keeps a hanging client from blocking the test run. Error output
  // is merged into the same pipe, so a crash of the script shows up in the text printed when
  // parsing fails.
  std::string command = "timeout 60 node " + quote(std::string(QV_SOURCE_DIR) + "/tests/agents/host/mcp_http_client.mjs") +
                        " " + quote(deps) + " " + quote(host->endpoint().url) + " " + quote(host->endpoint().token) +
                        " " + quote(percent_encode(root.string())) + " 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
  }
  // The script must print a single JSON value and nothing else, or this parse fails.
  auto seen = json::parse(output);
  ASSERT_TRUE(seen) << output;
  EXPECT_FALSE(seen->contains("error")) << output;
  EXPECT_TRUE((*seen)["session"].is_string()) << output;
  EXPECT_EQ((*seen)["server"]["name"], "quillvane");
  EXPECT_EQ((*seen)["tools"].size(), 12u);
  EXPECT_EQ((*seen)["written"], "agent:sdk-agent");
  EXPECT_EQ((*seen)["found"], json::parse(R"(["memory/Wombat homes.md"])").value());
  EXPECT_TRUE((*seen)["terminated"].is_null());
}

}  // namespace
}  // namespace qv::host
