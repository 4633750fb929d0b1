/*
 * Drives a running host over loopback connections and checks the status, body and headers it
 * answers with. A request carries its token in authorization and its folder in x-quillvane-cortex;
 * the host checks both, has the fake opener open an engine for that folder, and passes the body
 * on. The replies from /api repeat the folder and the body, so they show which engine got which
 * bytes. The table covers single requests, and the tests after it cover what a row cannot: reused
 * connections, bodies in parts, racing openings and retries. The opener counts openings and
 * services, so a test can tell sharing from repetition.
 */
#include "agents/host/router.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "agents/host/percent.h"
#include "agents/host/server.h"
#include "agents/support/fake_engine.h"
#include "agents/support/raw_http.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace qv::host {
namespace {

using testing::RawConnection;
using testing::eventually;
using testing::make_request;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Each test gets its own host, port and token, so the counts in the opener start from zero every
// time. No data folder is passed to start, so the host announces itself in no file and is found
// through its endpoint object.
class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = start(std::nullopt, opener.opener(), std::nullopt);
    ASSERT_TRUE(started.has_value()) << started.error();
    host.emplace(std::move(*started));
    port = *endpoint_port(host->endpoint());
    auth = "Bearer " + host->endpoint().token;
    // Expected replies paste this path into JSON without escaping, and some tests send it without
    // percent-encoding. Both hold only while the temporary path has no quotes, backslashes,
    // percent signs or non-ASCII bytes.
    cortex = (dir / "cortex").string();
  }

  // Opens a new connection for one request and drops it on return, so nothing carries over between
  // calls. An empty result means that no response could be read, which callers check before
  // looking at the status.
  std::optional<testing::RawResponse> exchange(const std::string& request, bool head = false) {
    RawConnection c(port);
    c.send(request);
    return c.read_response(head);
  }

  // Members are destroyed in reverse order, so the host declared below goes first and shuts down
  // while the opener and the folder it uses still exist. Keep both above it.
  testing::FakeOpener opener;
  testing::TempDir dir;
  std::optional<RunningHost> host;
  std::uint16_t port = 0;
  std::string auth, cortex;
};

TEST_F(RouterTest, RoutingTable) {
  const std::string good_cortex = percent_encode(cortex);
  Headers ok = {{"authorization", auth}, {"x-quillvane-cortex", good_cortex}};
  // Starts from the good headers and replaces the one of the same name, or appends a new one: an
  // authorization entry keeps the list at two headers, a host entry makes it three. Names compare
  // exactly, so they are written in lower case. A row that needs the same header twice has to
  // spell out its own list, as the one with two authorization headers does.
  auto with = [&](Headers extra) {
    Headers h = ok;
    for (auto& e : extra) {
      auto it = std::find_if(h.begin(), h.end(), [&](auto& x) { return x.first == e.first; });
      if (it != h.end()) *it = e; else h.push_back(e);
    }
    return h;
  };
  const std::string kJson = "application/json";
  // Several rows fix the order of the checks, not just their results. An unknown path without a
  // token is 404, so the path comes before the token; a foreign Host without a token is 403, so
  // the Host comes before it too. Below /api the method is judged before the rest of the path: GET
  // on /api/other is 405, while POST there is 404.
  struct Case {
    std::string name, method, target;
    Headers headers;
    std::optional<std::string> body;
    int status;
    // Compared byte for byte. The asset read row expects a 0xFF and a NUL in front of the text, so
    // its literal is built with an explicit length of 5; without that it would end at the NUL.
    std::string expected_body;
    std::optional<std::string> content_type;  // none: the header must be absent
  } cases[] = {
      {"path first, even without token", "GET", "/nope", {}, {}, 404, "not found", {}},
      {"api without token", "POST", "/api", {}, "{}", 401, "unauthorized", {}},
      {"mcp with a slash", "POST", "/mcp/", ok, "{}", 404, "not found", {}},
      {"upper-case MCP", "POST", "/MCP", ok, "{}", 404, "not found", {}},
      {"apix", "POST", "/apix", ok, "{}", 404, "not found", {}},
      {"root", "GET", "/", ok, {}, 404, "not found", {}},
      {"percent-encoded path is not decoded", "POST", "/%61pi", ok, "{}", 404, "not found", {}},
      {"query is not part of the path", "POST", "/api?x=1", ok, "{\"op\":\"info\"}", 200,
       "{\"root\":\"" + cortex + "\",\"body\":\"{\\\"op\\\":\\\"info\\\"}\"}", kJson},
      {"absolute-form target", "POST", "http://127.0.0.1/api", ok, "x", 200,
       "{\"root\":\"" + cortex + "\",\"body\":\"x\"}", kJson},
      {"lower-case scheme word", "POST", "/api", with({{"authorization", "bearer " + auth.substr(7)}}), "{}", 401, "unauthorized", {}},
      {"two spaces", "POST", "/api", with({{"authorization", "Bearer  " + auth.substr(7)}}), "{}", 401, "unauthorized", {}},
      {"token one short", "POST", "/api", with({{"authorization", auth.substr(0, auth.size() - 1)}}), "{}", 401, "unauthorized", {}},
      {"token only in the second authorization header", "POST", "/api",
       {{"authorization", "Bearer nope"}, {"authorization", auth}, {"x-quillvane-cortex", good_cortex}}, "{}", 401, "unauthorized", {}},
      {"no cortex on mcp", "POST", "/mcp", {{"authorization", auth}}, "{}", 400, "which cortex? (x-quillvane-cortex)", {}},
      {"relative cortex", "POST", "/api", with({{"x-quillvane-cortex", "notes"}}), "{}", 400, "which cortex? (x-quillvane-cortex)", {}},
      {"empty cortex", "POST", "/api", with({{"x-quillvane-cortex", ""}}), "{}", 400, "which cortex? (x-quillvane-cortex)", {}},
      {"cortex with a NUL", "POST", "/api", with({{"x-quillvane-cortex", "/tmp/a%00b"}}), "{}", 400, "which cortex? (x-quillvane-cortex)", {}},
      {"lone byte not UTF-8", "POST", "/api", with({{"x-quillvane-cortex", "/tmp/%E9"}}), "{}", 400, "which cortex? (x-quillvane-cortex)", {}},
      {"short escape", "POST", "/api", with({{"x-quillvane-cortex", "/tmp/%2"}}), "{}", 400, "which cortex? (x-quillvane-cortex)", {}},
      {"bad escape", "POST", "/api", with({{"x-quillvane-cortex", "/tmp/%zz"}}), "{}", 400, "which cortex? (x-quillvane-cortex)", {}},
      {"raw non-ASCII cortex", "POST", "/api", with({{"x-quillvane-cortex", "/tmp/\xC3\xA9"}}), "{}", 400, "which cortex? (x-quillvane-cortex)", {}},
      {"foreign origin", "POST", "/api", with({{"origin", "http://evil.example"}}), "{}", 403, "origin not allowed", {}},
      {"null origin on mcp", "POST", "/mcp", with({{"origin", "null"}}), "{}", 403, "origin not allowed", {}},
      {"foreign host on api", "POST", "/api", with({{"host", "evil.example"}}), "{}", 403, "Forbidden: Host header is not allowed", {}},
      {"foreign host on events", "GET", "/api/events", with({{"host", "127.0.0.1.evil.example:80"}}), {}, 403,
       "Forbidden: Host header is not allowed", {}},
      {"foreign host on mcp", "POST", "/mcp", with({{"host", "localhost.evil"}}), "{}", 403, "Forbidden: Host header is not allowed", {}},
      {"foreign host before the token", "POST", "/api", {{"host", "evil.example"}}, "{}", 403, "Forbidden: Host header is not allowed", {}},
      {"loopback host names", "POST", "/api", with({{"host", "LOCALHOST:80"}}), "h", 200, "{\"root\":\"" + cortex + "\",\"body\":\"h\"}", kJson},
      {"IPv6 loopback host", "POST", "/api", with({{"host", "[::1]:8080"}}), "h", 200, "{\"root\":\"" + cortex + "\",\"body\":\"h\"}", kJson},
      {"loopback origin", "POST", "/api", with({{"origin", "http://127.0.0.1:8123"}}), "o", 200,
       "{\"root\":\"" + cortex + "\",\"body\":\"o\"}", kJson},
      {"GET on api", "GET", "/api", ok, {}, 405, "POST only", {}},
      {"POST on events", "POST", "/api/events", ok, "{}", 405, "GET only", {}},
      {"GET on another api path", "GET", "/api/other", ok, {}, 405, "POST only", {}},
      {"POST on another api path", "POST", "/api/other", ok, "{}", 404, "not found", {}},
      {"api trailing slash", "POST", "/api/", ok, "{}", 404, "not found", {}},
      {"bad call", "POST", "/api", ok, "{", 400, "{\"kind\":\"invalid\",\"error\":\"EOF while parsing an object at line 1 column 1\"}", kJson},
      {"mcp as agent", "POST", "/mcp", ok, "hi", 200, "mcp agent hi", "text/plain"},
      {"mcp with a client name", "POST", "/mcp", with({{"x-quillvane-client", "codex"}}), "hi", 200, "mcp codex hi", "text/plain"},
      {"mcp with an empty client name", "POST", "/mcp", with({{"x-quillvane-client", ""}}), "hi", 200, "mcp  hi", "text/plain"},
      {"import without a name", "POST", "/api/assets/import", ok, "PNG", 400, "{\"kind\":\"invalid\",\"error\":\"missing x-file-name header\"}", kJson},
      {"import", "POST", "/api/assets/import", with({{"x-file-name", "caf%C3%A9 1.png"}}), "PNG", 200, "\"assets/caf\xC3\xA9 1.png:PNG\"", kJson},
      {"read", "POST", "/api/assets/read", ok, "{\"path\":\"a\"}", 200, std::string("\xff\x00raw", 5) + "{\"path\":\"a\"}", {}},
      {"read with an empty body", "POST", "/api/assets/read", ok, "", 400, "{\"kind\":\"invalid\",\"error\":\"EOF while parsing a value at line 1 column 0\"}", kJson},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = exchange(make_request(c.method, c.target, c.headers, c.body));
    // A missing response ends the whole table, since there is nothing left to compare; a wrong
    // status or body only marks its row and the loop goes on.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.expected_body);
    EXPECT_EQ(r->header("content-type"), c.content_type);
  }
}

TEST_F(RouterTest, HeadOnEventsGetsTheRefusalWithoutABody) {
  RawConnection c(port);
  c.send(make_request("HEAD", "/api/events", {{"authorization", auth}, {"x-quillvane-cortex", cortex}}));
  auto r = c.read_response(/*head=*/true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 405);
  EXPECT_EQ(r->header("content-length"), "8");  // "GET only", announced but not sent
  // The connection is still in step: a next request is answered.
  c.send(make_request("POST", "/api", {{"authorization", auth}, {"x-quillvane-cortex", cortex}}, "x"));
  // Had the eight body bytes been sent after all, they would stand in front of this status line
  // and the response would not parse.
  auto next = c.read_response();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

TEST_F(RouterTest, ARefusalLeavesTheBodyUnreadAndClosesTheConnection) {
  RawConnection c(port);
  // The token is left out and the body is large, so the refusal has to be decided from the head
  // alone.
  c.send(make_request("POST", "/api", {{"x-quillvane-cortex", cortex}}, std::string(100000, 'x')));
  auto refused = c.read_response();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  EXPECT_EQ(refused->body, "unauthorized");
  EXPECT_EQ(refused->header("connection"), "close");
  // On a connection kept open, the unread 100000 bytes would be taken for the start of the next
  // request. Closing it spares the host from reading them just to throw them away.
  EXPECT_TRUE(c.peer_closed());
}

TEST_F(RouterTest, ExpectContinueGetsTheBodyOnlyWhenARouteWantsIt) {
  RawConnection c(port);
  std::string head = "POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\nauthorization: " + auth + "\r\nx-quillvane-cortex: " + cortex +
                     "\r\nexpect: 100-continue\r\ncontent-length: 4\r\n\r\n";
  // Only the head goes out here. A host that waited for the four body bytes without asking for
  // them would leave both sides waiting.
  c.send(head);
  auto interim = c.read_head();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  c.send("body");
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"root\":\"" + cortex + "\",\"body\":\"body\"}");

  // Refused before the body: the answer comes at once and the connection closes.
  RawConnection refused(port);
  refused.send("POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\nexpect: 100-continue\r\ncontent-length: 4\r\n\r\n");
  // The first thing read must be the final 401. An interim 100 would invite a body that the host
  // has already decided not to read.
  auto no = refused.read_response();
  ASSERT_TRUE(no);
  EXPECT_EQ(no->status, 401);
  EXPECT_TRUE(refused.peer_closed());
}

TEST_F(RouterTest, OpensEachCortexOnceUnderRacesAndSpellings) {
  // Holds the first opening at a gate, so the other requests arrive while the engine is neither
  // there nor failed. That is the moment when a second opening could start by mistake.
  opener.hold_openings = true;
  std::filesystem::create_directories(dir / "cortex");
  // Four texts for one folder. Eight requests take them in turn, so each is used twice, and the
  // race runs both between equal and between different spellings.
  std::vector<std::string> spellings = {cortex, cortex + "/", cortex + "/.", (dir / "cortex/../cortex").string()};
  std::vector<std::future<int>> results;
  for (int i = 0; i < 8; ++i) {
    auto spelling = spellings[static_cast<std::size_t>(i) % spellings.size()];
    results.push_back(std::async(std::launch::async, [&, spelling] {
      auto r = exchange(make_request("POST", "/api", {{"authorization", auth}, {"x-quillvane-cortex", percent_encode(spelling)}}, "x"));
      // Zero stands for no response and can't be mistaken for a status.
      return r ? r->status : 0;
    }));
  }
  // Every request is in the host while the first opening is held.
  const bool all_in = eventually([&] { return opener.openings->waiting() == 1 && in_flight(*host->activity()) == 8; });
  // Released before the assertion on purpose. A failed ASSERT returns from the test, and the
  // futures from std::async wait for their threads when destroyed; with the opening still held,
  // those threads would never finish.
  opener.openings->release();
  ASSERT_TRUE(all_in);
  for (auto& f : results) EXPECT_EQ(f.get(), 200);
  EXPECT_EQ(opener.count(cortex), 1);
}

TEST_F(RouterTest, McpServicesAreKeyedByTheCortexTextAndAgentWhileTheFolderSharesOneEngine) {
  std::filesystem::create_directories(dir / "cortex");
  struct Case {
    std::string spelling;
    std::string agent;
    int services;  // made so far
  };
  // A pair of text and agent seen before adds no service: the second row repeats the first and
  // stays at 1, and the last repeats the third and stays at 4. The codex row reuses a known text
  // but makes a new service, because the agent differs.
  const std::vector<Case> cases = {{cortex, "agent", 1}, {cortex, "agent", 1}, {cortex + "/", "agent", 2},
                                   {cortex + "/.", "agent", 3}, {cortex, "codex", 4}, {cortex + "/", "agent", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spelling + " as " + c.agent);
    auto r = exchange(make_request(
        "POST", "/mcp",
        {{"authorization", auth}, {"x-quillvane-cortex", percent_encode(c.spelling)}, {"x-quillvane-client", c.agent}},
        "hi"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "mcp " + c.agent + " hi");
    EXPECT_EQ(opener.services->load(), c.services);
  }
  // Six calls under three spellings led to a single opening.
  EXPECT_EQ(opener.count(cortex), 1);
}

TEST_F(RouterTest, ABodyThatArrivesInPiecesIsReadWhole) {
  RawConnection c(port);
  // The length says 8, but only the five bytes of "first" travel with the head. The host must keep
  // those and add the three that come later; dropping them would leave it waiting for bytes that
  // never come.
  c.send("POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\nauthorization: " + auth + "\r\nx-quillvane-cortex: " +
         percent_encode(cortex) + "\r\nexpect: 100-continue\r\ncontent-length: 8\r\n\r\nfirst");
  // The host asks for the rest once it has read the head and what came with it.
  auto interim = c.read_head();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  c.send("end");
  auto r = c.read_response();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "{\"root\":\"" + cortex + "\",\"body\":\"firstend\"}");
}

TEST_F(RouterTest, AFailedOpeningIsTriedAgain) {
  std::string broken = (dir / "broken").string();
  Headers h = {{"authorization", auth}, {"x-quillvane-cortex", broken}};
  auto api = exchange(make_request("POST", "/api", h, "{}"));
  ASSERT_TRUE(api);
  EXPECT_EQ(api->status, 503);
  EXPECT_EQ(api->body, "{\"kind\":\"unavailable\",\"error\":\"opening cortex " + broken + ": boom\"}");
  // The same failure has two shapes: /api wraps it in JSON with a kind, while /mcp sends the bare
  // text with no content type.
  auto mcp = exchange(make_request("POST", "/mcp", h, "{}"));
  ASSERT_TRUE(mcp);
  EXPECT_EQ(mcp->status, 503);
  EXPECT_EQ(mcp->body, "opening cortex " + broken + ": boom");
  EXPECT_FALSE(mcp->header("content-type"));

  opener.fail_broken = false;
  // Same folder, same headers, same host: this succeeds only if the failed opening was not kept as
  // the answer for that folder.
  auto again = exchange(make_request("POST", "/api", h, "{}"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
}

}  // namespace
}  // namespace qv::host
