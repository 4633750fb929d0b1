/*
 * Runs the client against a fake HTTP server and a temporary folder to pin down how it finds the
 * host, what it sends, when it sends again and how replies turn into errors. announce() writes the
 * endpoint file into the folder, and the client takes the address, token and process id from
 * there. Most tests therefore announce first and then call an operation, and check the requests
 * the server saw as well as the result.
 */
#include "agents/client/client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "agents/client/operations.h"
#include "mcp/support/fake_mcp_server.h"
#include "testing/temp_dir.h"

namespace qv::client {
namespace {

using testing::FakeMcpServer;
using Said = std::optional<std::pair<std::string, std::string>>;

// Builds the status line and the body of a reply. A handler that returns nullopt instead hangs up
// without answering.
Said answer(std::string status, std::string body) { return Said({"HTTP/1.1 " + status + "\r\n", std::move(body)}); }

// The process id defaults to that of the test itself, which is sure to be running, so the client's
// check of the host's process passes unless a test passes another id.
void announce(const testing::TempDir& dir, const std::string& url, const std::string& token,
              std::uint32_t pid = static_cast<std::uint32_t>(::getpid())) {
  ASSERT_TRUE(host::write_endpoint(host::Endpoint{url, token, pid, std::nullopt, std::string("0.9.1")}, dir.path()));
}

bool has(const std::string& request, std::string_view part) { return request.find(part) != std::string::npos; }

TEST(Client, PostsToTheBaseAddressWithTheTokenAndTheCortex) {
  testing::TempDir dir;
  FakeMcpServer server([](const std::string&) { return answer("200 OK", "[]"); });
  announce(dir, server.url(), "tok");
  Client c(dir.path(), "/home/a/Notes é");
  ASSERT_TRUE(tags(c));
  // Cuts the four characters of "/mcp" off the server's address.
  host::Endpoint e{server.url().substr(0, server.url().size() - 4), "tok", static_cast<std::uint32_t>(::getpid())};
  EXPECT_EQ(base_url(e), e.url);  // an url without /mcp stays whole
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].starts_with("POST /api HTTP/1.1\r\n"));
  EXPECT_TRUE(has(requests[0], "authorization: Bearer tok\r\n"));
  // The header carries the path with its non-ASCII bytes percent-encoded: é becomes %C3%A9, while
  // the space and the slashes stay as they are.
  EXPECT_TRUE(has(requests[0], "x-quillvane-cortex: /home/a/Notes %C3%A9\r\n"));
  EXPECT_TRUE(requests[0].ends_with("{\"op\":\"tags\"}"));
}

TEST(Client, RefusesACortexWhosePathIsNotUtf8WithoutAsking) {
  testing::TempDir dir;
  FakeMcpServer server([](const std::string&) { return answer("200 OK", "[]"); });
  announce(dir, server.url(), "tok");
  // A lone E9 byte begins a longer UTF-8 sequence that never comes. The message has to show it as
  // the readable text \xE9, and the refusal has to come before anything is sent.
  Client c(dir.path(), "/home/a/caf\xE9");
  auto r = tags(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid path: /home/a/caf\\xE9 is not valid UTF-8; rename the folder to use it as a cortex");
  EXPECT_TRUE(server.requests().empty());
}

TEST(Client, WithoutAHostAndWithoutAStarterSaysSo) {
  testing::TempDir dir;
  Client c(dir.path(), "/c");
  auto r = tree(c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "couldn't reach Quillvane's engine: no host is running");
}

TEST(Client, StartsTheHostOnceThroughItsStarter) {
  testing::TempDir dir;
  FakeMcpServer server([](const std::string&) { return answer("200 OK", "null"); });
  Client c(dir.path(), "/c");
  int starts = 0;
  // The starter announces the host itself, so the client finds the endpoint when it looks again
  // after the starter has returned.
  c.set_starter([&]() -> std::expected<void, std::string> {
    ++starts;
    announce(dir, server.url(), "t");
    return {};
  });
  EXPECT_TRUE(save_note(c, "a.md", "x", std::nullopt));
  EXPECT_EQ(starts, 1);

  Client failing(dir.path() / "empty", "/c");
  failing.set_starter([] { return std::expected<void, std::string>(std::unexpected(std::string("no luck"))); });
  // The starter's own reason, "no luck", does not appear in the error; the caller gets the same
  // sentence as without a starter.
  EXPECT_EQ(tree(failing).error().text(), "couldn't reach Quillvane's engine: no host is running");
}

TEST(Client, ReadsServerJsonAgainAfterARefusedToken) {
  testing::TempDir dir;
  FakeMcpServer server([](const std::string& request) {
    return has(request, "Bearer new") ? answer("200 OK", "[]") : answer("401 Unauthorized", "");
  });
  announce(dir, server.url(), "old");
  Client c(dir.path(), "/c");
  ASSERT_TRUE(c.endpoint(false));  // "old" is cached
  announce(dir, server.url(), "new");
  EXPECT_TRUE(tags(c));
  // One request with the cached token, refused with 401, and one with the token read again from
  // the file.
  EXPECT_EQ(server.requests().size(), 2u);

  // "older" does not contain "Bearer new", so the server refuses it both times and reading the
  // file again can't help.
  announce(dir, server.url(), "older");
  Client stale(dir.path(), "/c");
  auto r = tags(stale);  // refused twice: the second refusal is the answer
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::from_api({host::ApiErrorKind::access_denied, ""}));
}

TEST(Client, NeverSendsAWriteTwiceThatMayHaveArrived) {
  testing::TempDir dir;
  std::atomic<int> seen{0};
  FakeMcpServer server([&](const std::string&) -> Said {
    ++seen;
    return std::nullopt;  // read the whole request, then hang up
  });
  announce(dir, server.url(), "t");
  Client c(dir.path(), "/c");
  EXPECT_FALSE(save_note(c, "a.md", "x", std::nullopt));
  EXPECT_EQ(seen.load(), 1);
  EXPECT_FALSE(tree(c));  // a read may go again (after re-reading server.json)
  // The write was sent once and the read twice: 1 + 2 = 3.
  EXPECT_EQ(seen.load(), 3);
}

TEST(Client, TrustsOnlyALoopbackHostWhoseProcessRuns) {
  testing::TempDir dir;
  FakeMcpServer server([](const std::string&) { return answer("200 OK", "[]"); });
  Client c(dir.path(), "/c");
  announce(dir, server.url(), "t", 0x7ffffff0);  // no such process
  EXPECT_EQ(tags(c).error().text(), "couldn't reach Quillvane's engine: no host is running");
  std::string elsewhere = server.url();
  // Only the host name changes; the port still leads to the running server. The refusal therefore
  // comes from the name, and the empty request list shows that nothing was sent.
  elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
  announce(dir, elsewhere, "t");
  EXPECT_FALSE(tags(c));
  EXPECT_TRUE(server.requests().empty());
}

TEST(Client, ErrorRepliesBecomeTheHostsSentenceOrTheStatusAndBody) {
  testing::TempDir dir;
  std::atomic<int> turn{0};
  FakeMcpServer server([&](const std::string&) {
    // Replies depend on the order of the calls, so the four calls below have to stay in step with
    // these cases. A call that was sent again would shift the ones after it.
    switch (turn++) {
      case 0: return answer("409 Conflict", R"({"kind":"conflict","error":"a.md changed on disk since this edit started"})");
      case 1: return answer("500 Internal Server Error", "boom");
      case 2: return answer("204 No Content", "");
      default: return answer("200 OK", "{\"nodes\":[]}");
    }
  });
  announce(dir, server.url(), "t");
  Client c(dir.path(), "/c");
  auto conflict = save_note(c, "a.md", "x", std::string("base"));
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().api.kind, host::ApiErrorKind::conflict);
  EXPECT_EQ(conflict.error().text(), "a.md changed on disk since this edit started");
  EXPECT_EQ(tags(c).error().text(), "couldn't reach Quillvane's engine: 500 boom");
  // A 204 has no body and counts as success with an empty string.
  EXPECT_EQ(c.send("/api", {}, "{}", false, Resend::always), std::string());
  // {"nodes":[]} is 12 characters long, and the missing key is noticed at the closing brace, hence
  // column 12.
  EXPECT_EQ(graph_text(c).error().text(), "couldn't reach Quillvane's engine: missing field `edges` at line 1 column 12");
}

}  // namespace
}  // namespace qv::client
