// The proxy and the host join against a real host on loopback, and against a scripted server
// where a request has to fail at a chosen point.
#include "testing/loopback.h"
#include "cli/proxy.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "agents/host/endpoint.h"
#include "agents/host/server.h"
#include "cli/host_engine.h"
#include "mcp/json_writer.h"
#include "mcp/support/fake_mcp_server.h"
#include "testing/temp_dir.h"

namespace qv::proxy {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mcp::Value;
using qv::testing::FakeMcpServer;
using qv::testing::TempDir;

host::RunningHost start_host(const fs::path& data) {
  auto started = host::start(data, daemon::host_opener(std::make_shared<daemon::EngineOpener>(nullptr)), "test");
  if (!started) throw std::runtime_error(started.error());
  return std::move(*started);
}

ProxyContext context(const TempDir& dir, const fs::path& cortex) {
  return {cortex.string(), "codex", dir / "data", std::nullopt, nullptr, nullptr};
}

// A reply as its client reads it off the line (a result passed on from the host is held unread).
Value as_read(const Value& reply) { return *json::parse(json::write_compact(reply)); }

// One request through the protocol layer, as the stdio server hands it over.
Value handle(mcp::Session& session, const std::string& method, const Value& params) {
  static int id = 0;
  auto reply = session.handle_value(Value{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", method}, {"params", params}});
  return reply ? as_read(*reply) : Value();
}

Value call(mcp::Session& session, const std::string& tool, const Value& arguments) {
  return handle(session, "tools/call", Value{{"name", tool}, {"arguments", arguments}});
}

int files_in(const fs::path& folder) {
  std::error_code ec;
  int n = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

TEST(Proxy, ForwardsToTheHostAndPassesItsAnswersThrough) {
  TempDir dir;
  auto running = start_host(dir / "data");
  ::testing::internal::CaptureStderr();
  auto joined = connect_host(kJoinLimit, (dir / "cortex").string(), "codex", dir / "data");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(joined);
  auto proxy = std::make_shared<ProxyServer>(context(dir, dir / "cortex"), joined);
  mcp::Session session(proxy);

  auto listed = handle(session, "tools/list", Value::object());
  ASSERT_EQ(listed["result"]["tools"].size(), 12u) << listed.dump();
  EXPECT_EQ(listed["result"]["tools"][0]["name"], "add_fact");
  auto written = call(session, "write_memory", {{"content", "Tides turn twice a day."}, {"title", "Tides"}});
  ASSERT_EQ(written["result"]["isError"], false) << written.dump();
  // The host acted as the agent named in the client header.
  EXPECT_NE(written["result"]["content"][0]["text"].get<std::string>().find("\"source\": \"agent:codex\""),
            std::string::npos)
      << written.dump();
  auto refused = call(session, "save_note", Value::object());
  EXPECT_EQ(refused["error"], Value::parse(R"({"code":-32602,"message":"tool not found"})"));
  EXPECT_EQ(proxy->generation(), 0u);
}

TEST(Proxy, ConnectingRefusesWhatIsNoLiveLoopbackHost) {
  TempDir dir;
  auto running = start_host(dir / "host");
  const host::Endpoint live = running.endpoint();
  // A child that has ended and been reaped: its process id names no process.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // Listening, never answering.
  const auto listener = testing::loopback_socket(4);
  const int silent = listener.fd;
  const std::string silent_url = "http://127.0.0.1:" + std::to_string(listener.port) + "/mcp";
  const auto me = static_cast<std::uint32_t>(::getpid());

  // Only the silent listener is waited out; a live host's refusal must come within any limit a
  // loaded machine needs, so those cases give it one that is never reached.
  struct Case {
    const char* name;
    std::optional<host::Endpoint> endpoint;
    std::string notice;
    std::chrono::milliseconds limit = 60s;
  };
  const Case cases[] = {
      {"no server.json", std::nullopt, ""},
      {"not a loopback address", host::Endpoint{"http://localhost:" + live.url.substr(17), live.token, me, {}, "0.9.1"},
       ""},
      {"wrong token", host::Endpoint{live.url, std::string(52, 'X'), me, {}, "0.9.1"},
       "quillvane: the host didn't answer (HTTP status 401: unauthorized); serving here\n"},
      {"process gone", host::Endpoint{live.url, live.token, static_cast<std::uint32_t>(gone), {}, "0.9.1"},
       "quillvane: the host didn't answer (no host runs at " + live.url + "); serving here\n"},
      {"no answer in time", host::Endpoint{silent_url, live.token, me, {}, "0.9.1"},
       "quillvane: the host timed out; serving here\n", 300ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = dir / c.name;
    if (c.endpoint) {
      ASSERT_TRUE(host::write_endpoint(*c.endpoint, data));
    }
    ::testing::internal::CaptureStderr();
    auto joined = connect_host(c.limit, (dir / "cortex").string(), "codex", data);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.notice);
    EXPECT_FALSE(joined);
  }
  ::close(silent);
}

TEST(Proxy, TheClientHeaderCarriesTheAgentNameTheHostWouldRead) {
  struct Case {
    std::string agent;
    std::string header;
  };
  const Case cases[] = {
      {"claude-code", "x-quillvane-client: claude-code"},
      {"tab\tname", "x-quillvane-client: tab\tname"},
      {"evil\r\nx-quillvane-cortex: /etc", "x-quillvane-client: agent"},
      {"caf\xC3\xA9", "x-quillvane-client: agent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agent);
    TempDir dir;
    FakeMcpServer fake(FakeMcpServer::Then::close);
    ASSERT_TRUE(host::write_endpoint({fake.url(), std::string(52, 'T'), static_cast<std::uint32_t>(::getpid()), {}, "0.9.1"},
                                     dir / "data"));
    ASSERT_TRUE(connect_host(kJoinLimit, "/my cortex/é", c.agent, dir / "data"));
    std::string first;  // the initialize request (the liveness probe sends nothing)
    for (const auto& r : fake.requests())
      if (first.empty()) first = r;
    EXPECT_NE(first.find("\r\n" + c.header + "\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\r\nx-quillvane-cortex: /my cortex/%C3%A9\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\r\nauthorization: Bearer " + std::string(52, 'T') + "\r\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("/etc"), std::string::npos) << first;
  }
}

TEST(Proxy, AHostThatCannotBeStartedIsNamedInTheNotice) {
  struct Case {
    const char* name;
    fs::path program;
    std::string notice;
  };
  const Case cases[] = {
      {"no such program", "/nonexistent/quillvane",
       "quillvane: couldn't start the shared server (No such file or directory); serving here\n"},
      {"a program that never announces a host", "/bin/true", "quillvane: the shared server didn't start; serving here\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ::testing::internal::CaptureStderr();
    auto joined = start_or_join_host((dir / "cortex").string(), "codex", dir / "data", c.program);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.notice);
    EXPECT_FALSE(joined);
  }
}

TEST(Proxy, AnOlderHostThatIsNotReplacedIsJoined) {
  TempDir dir;
  FakeMcpServer older(FakeMcpServer::Then::close);
  ASSERT_TRUE(host::write_endpoint({older.url(), std::string(52, 'T'), static_cast<std::uint32_t>(::getpid()), {}, "0.8.0"},
                                   dir / "data"));
  ::testing::internal::CaptureStderr();
  // The started program never announces a host, so the older one is still named after 5 s.
  auto joined = start_or_join_host((dir / "cortex").string(), "codex", dir / "data", fs::path("/bin/true"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->server_info()["serverInfo"]["name"], "fake");
}

// Sessions whose host was killed all look for it again at once: the first to find it gone
// starts a new host, and one that found the old host in server.json, and only then failed to
// reach it, finds the new one named when it asks what runs now.
TEST(Proxy, AHostStartedByAnotherSessionAfterThisOneFoundItsHostGoneIsJoined) {
  TempDir dir;
  auto successor = start_host(dir / "successor");
  // The host named first fails the handshake, once the other session's host has taken its place
  // in server.json.
  FakeMcpServer gone([&](const std::string& request) -> std::optional<std::pair<std::string, std::string>> {
    if (request.find("\"method\":\"initialize\"") != std::string::npos) {
      EXPECT_TRUE(host::write_endpoint(successor.endpoint(), dir / "data"));
    }
    return std::nullopt;
  });
  ASSERT_TRUE(host::write_endpoint({gone.url(), std::string(52, 'T'), static_cast<std::uint32_t>(::getpid()), {},
                                    std::string(host::kProgramVersion)},
                                   dir / "data"));
  ::testing::internal::CaptureStderr();
  auto joined = start_or_join_host((dir / "cortex").string(), "codex", dir / "data", fs::path("/bin/true"));
  const std::string notices = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(joined) << notices;
  EXPECT_TRUE(joined->request("tools/list", Value::object()));  // the fake never answers
}

TEST(Proxy, AGoneHostWithoutSuccessorLeavesTheSessionInProcess) {
  TempDir dir;
  auto running = std::make_optional(start_host(dir / "data"));
  auto proxy = std::make_shared<ProxyServer>(context(dir, dir / "cortex"),
                                             connect_host(kJoinLimit, (dir / "cortex").string(), "codex", dir / "data"));
  mcp::Session session(proxy);
  running.reset();  // the host ends and removes its server.json; no program to start another

  ::testing::internal::CaptureStderr();
  auto recent = call(session, "list_recent", Value::object());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quillvane: serving " + (dir / "cortex").string() + " as agent:codex\n");
  EXPECT_EQ(recent["result"]["isError"], false) << recent.dump();
  EXPECT_TRUE(proxy->serves_in_process());
  EXPECT_EQ(proxy->generation(), 1u);
  auto listed = handle(session, "tools/list", Value::object());
  EXPECT_EQ(listed["result"]["tools"].size(), 12u);
}

// `server/discover` is answered by the stdio proxy itself, and by the host for its own sessions:
// a client sees the same answer whichever serves it.
TEST(Proxy, DiscoverIsAnsweredAlikeThroughTheHostInProcessAndByTheHost) {
  TempDir dir;
  auto running = std::make_optional(start_host(dir / "data"));
  auto joined = connect_host(kJoinLimit, (dir / "cortex").string(), "codex", dir / "data");
  ASSERT_TRUE(joined);
  auto proxy = std::make_shared<ProxyServer>(context(dir, dir / "cortex"), joined);
  mcp::Session session(proxy);
  const Value params{{"_meta",
                      {{std::string(mcp::kMetaProtocolVersion), "2026-07-28"},
                       {std::string(mcp::kMetaClientCapabilities), Value::object()}}}};

  auto through_host = handle(session, "server/discover", params);
  auto by_host = joined->request("server/discover", params);
  ASSERT_TRUE(by_host) << by_host.error().error.message;
  running.reset();
  ::testing::internal::CaptureStderr();
  call(session, "list_recent", Value::object());
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(proxy->serves_in_process());
  auto in_process = handle(session, "server/discover", params);

  const Value& answer = through_host["result"];
  std::vector<std::string> members;
  for (const auto& [key, value] : answer.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"supportedVersions", "capabilities", "serverInfo", "instructions",
                                               "resultType", "ttlMs", "cacheScope", "_meta"}));
  EXPECT_EQ(*by_host, answer);
  EXPECT_EQ(in_process["result"], answer);
}

TEST(Proxy, CallsThatFailTogetherReplaceTheBackendOnce) {
  TempDir dir;
  auto running = std::make_optional(start_host(dir / "data"));
  auto proxy = std::make_shared<ProxyServer>(context(dir, dir / "cortex"),
                                             connect_host(kJoinLimit, (dir / "cortex").string(), "codex", dir / "data"));
  running.reset();

  ::testing::internal::CaptureStderr();
  std::vector<std::thread> callers;
  std::vector<std::expected<Value, mcp::RpcError>> results(4);
  for (auto& result : results) {
    callers.emplace_back([&] { result = proxy->call_tool("list_recent", Value::object()); });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quillvane: serving " + (dir / "cortex").string() + " as agent:codex\n");
  for (const auto& result : results) {
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(as_read(*result)["isError"], false);
  }
  EXPECT_EQ(proxy->generation(), 1u);
}

// After a transport failure a call is sent again only when it provably never reached the host
// or its tool only reads; a write the host may have run is not repeated, and says so even when
// no other backend can be had just then.
TEST(Proxy, ResendsOnlyWhatCannotRunTwice) {
  struct Case {
    const char* name;
    FakeMcpServer::Then then;
    std::string tool;
    bool answered;
    std::string error;
    int memories;
    bool opens = true;  // the cortex can be served in-process
  };
  const std::string may_have_saved =
      "Transport closed: the shared server went away during this call, so write_memory may have saved its write; "
      "check with list_recent, search_memory or get_note before calling write_memory again";
  const Case cases[] = {
      {"write that may have run", FakeMcpServer::Then::close, "write_memory", false, may_have_saved, 0},
      {"write that may have run, nothing to serve it after", FakeMcpServer::Then::close, "write_memory", false,
       may_have_saved, 0, false},
      {"read that may have run", FakeMcpServer::Then::close, "list_recent", true, "", 0},
      {"write that never arrived", FakeMcpServer::Then::not_found, "write_memory", true, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (!c.opens) dir.write("cortex", "not a folder");
    FakeMcpServer fake(c.then);
    mcp::ClientOptions options;
    options.url = fake.url();
    auto opened = mcp::ClientSession::open(options, 3s);
    ASSERT_TRUE(opened.has_value());
    auto proxy = std::make_shared<ProxyServer>(context(dir, dir / "cortex"), *opened);
    mcp::Session session(proxy);

    ::testing::internal::CaptureStderr();
    Value args = c.tool == "write_memory" ? Value{{"content", "Buoys are red to port."}, {"title", "Buoys"}}
                                          : Value::object();
    auto reply = call(session, c.tool, args);
    ::testing::internal::GetCapturedStderr();
    if (c.answered) {
      EXPECT_EQ(reply["result"]["isError"], false) << reply.dump();
    } else {
      EXPECT_EQ(reply["error"], Value({{"code", -32603}, {"message", c.error}})) << reply.dump();
    }
    // The broken session was replaced either way, when it could be; the next call goes in-process.
    EXPECT_EQ(proxy->serves_in_process(), c.opens);
    EXPECT_EQ(files_in(dir / "cortex/memory"), c.memories);
    int forwarded = 0;
    for (const auto& r : fake.requests()) forwarded += r.find("\"tools/call\"") != std::string::npos;
    EXPECT_EQ(forwarded, 1);
  }
}

TEST(Proxy, AnEngineThatCannotOpenFailsTheCallAndKeepsTheBackend) {
  TempDir dir;
  dir.write("not a folder", "x");
  FakeMcpServer fake(FakeMcpServer::Then::not_found);
  mcp::ClientOptions options;
  options.url = fake.url();
  auto opened = mcp::ClientSession::open(options, 3s);
  ASSERT_TRUE(opened.has_value());
  auto proxy = std::make_shared<ProxyServer>(context(dir, dir / "not a folder"), *opened);
  mcp::Session session(proxy);

  for (int attempt = 0; attempt < 2; ++attempt) {
    ::testing::internal::CaptureStderr();
    auto reply = call(session, "list_recent", Value::object());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reply["error"]["code"], -32603) << reply.dump();
    EXPECT_TRUE(reply["error"]["message"].get<std::string>().starts_with(
        "opening cortex " + (dir / "not a folder").string() + ": "))
        << reply.dump();
    EXPECT_FALSE(reply["error"].contains("data"));
    EXPECT_EQ(proxy->generation(), 0u);
    EXPECT_FALSE(proxy->serves_in_process());
  }
}

}  // namespace
}  // namespace qv::proxy
