/*
 * Starts real hosts inside the test process and follows them from announcement to shutdown. The
 * first tests look at server.json, which holds the address and token while a host runs; the later
 * ones send traffic and watch idle time, event streams, threads and connection limits. The fake
 * opener stands in for the engines and can hold an opening or a call at a gate, which fixes the
 * moment at which a test acts. Host state changes on other threads, so tests poll for it with
 * eventually, and whatever is held at a gate must be released before its reply or the end of the
 * host is awaited.
 */
#include "agents/host/server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <regex>
#include <thread>

#include "agents/host/events.h"
#include "mcp/http_client.h"
#include "agents/support/fake_engine.h"
#include "agents/support/raw_http.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"

namespace qv::host {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;
using testing::eventually;
using testing::make_request;

// Tells whether something accepts connections on the port. No request is sent, and the connection
// ends on return.
bool port_open(std::uint16_t port) {
  RawConnection c(port);
  return c.connected();
}

TEST(HostServer, AnnouncesItselfInServerJson) {
  testing::TempDir dir;
  auto data = dir / "data";
  auto host = start(data, testing::FakeOpener().opener(), "quillvane mcp host");
  ASSERT_TRUE(host.has_value()) << host.error();
  const Endpoint& e = host->endpoint();

  // 52 symbols from an alphabet of 32: the digits and the capital letters without I, L, O and U.
  EXPECT_TRUE(std::regex_match(e.token, std::regex("[0-9A-HJKMNP-TV-Z]{52}")));
  auto port = endpoint_port(e);
  ASSERT_TRUE(port);
  EXPECT_NE(*port, 0);
  EXPECT_EQ(e.url, "http://127.0.0.1:" + std::to_string(*port) + "/mcp");
  EXPECT_EQ(host->endpoint_file(), data / "server.json");

  // Compared as text, so the order of the keys, the indentation and the missing final newline are
  // all part of the check. A new field in the file has to be added here.
  EXPECT_EQ(dir.read("data/server.json"),
            "{\n  \"url\": \"" + e.url + "\",\n  \"token\": \"" + e.token + "\",\n  \"pid\": " +
                std::to_string(::getpid()) + ",\n  \"by\": \"quillvane mcp host\",\n  \"version\": \"0.9.1\"\n}");
  struct stat st{};
  ASSERT_EQ(::stat((data / "server.json").c_str(), &st), 0);
  // The file contains the token, so only its owner may read it; the folder around it is closed to
  // others as well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(read_endpoint(data), e);
  EXPECT_TRUE(port_open(*port));  // a client that reads the file can connect at once
}

TEST(HostServer, EachStartHasItsOwnPortAndToken) {
  testing::TempDir dir;
  auto a = start(dir / "a", testing::FakeOpener().opener(), std::nullopt);
  auto b = start(dir / "b", testing::FakeOpener().opener(), std::nullopt);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->endpoint().url, b->endpoint().url);
  EXPECT_NE(a->endpoint().token, b->endpoint().token);
  // Comparing the second half on its own catches tokens that differ in their first 26 characters
  // and share a fixed rest.
  EXPECT_NE(a->endpoint().token.substr(26), b->endpoint().token.substr(26));
  EXPECT_EQ(dir.read("a/server.json").find("\"by\""), std::string::npos);  // no by: left out, not null
}

TEST(HostServer, ShutdownRemovesOnlyItsOwnFileAndClosesThePort) {
  testing::TempDir dir;
  std::uint16_t port = 0;
  {
    // The host shuts down in its destructor, so the end of each block is the shutdown, and the
    // checks behind it see what was left on disk.
    auto host = start(dir.path(), testing::FakeOpener().opener(), std::nullopt);
    ASSERT_TRUE(host);
    port = *endpoint_port(host->endpoint());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "server.json"));
  EXPECT_FALSE(port_open(port));

  {
    auto host = start(dir.path(), testing::FakeOpener().opener(), std::nullopt);
    ASSERT_TRUE(host);
    Endpoint newer = host->endpoint();
    // The file now carries the same address but another token, as if another host had written it.
    // At shutdown the running host must see that the entry is no longer its own and leave it.
    newer.token = std::string(52, 'A');
    ASSERT_TRUE(write_endpoint(newer, dir.path()));
  }
  EXPECT_EQ(read_endpoint(dir.path())->token, std::string(52, 'A'));  // a newer host's file stays

  {
    auto host = start(dir.path(), testing::FakeOpener().opener(), std::nullopt);
    ASSERT_TRUE(host);
    dir.write("server.json", "{");  // broken by hand: left alone
  }
  EXPECT_EQ(dir.read("server.json"), "{");

  auto host = start(std::nullopt, testing::FakeOpener().opener(), std::nullopt);
  ASSERT_TRUE(host);
  EXPECT_FALSE(host->endpoint_file());
}

TEST(HostServer, FailsWhenServerJsonCannotBeWritten) {
  testing::TempDir dir;
  // A regular file stands where the data folder should be, so nothing can be created below it.
  // Unlike permission bits, this also stops a test run as root.
  dir.write("file", "x");
  auto host = start(dir / "file", testing::FakeOpener().opener(), std::nullopt);
  ASSERT_FALSE(host.has_value());
  EXPECT_TRUE(host.error().starts_with("couldn't write " + (dir / "file/server.json").string() + ": ")) << host.error();
}

// The listening socket of this process on `port`.
int listener_fd(std::uint16_t port) {
  // Tries each descriptor after the three standard ones. Numbers that are closed or belong to
  // something other than a socket make getsockname fail and are passed over.
  for (int fd = 3; fd < 1024; ++fd) {
    // Set up anew for each descriptor, because getsockname overwrites both the address and its
    // length.
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    int listening = 0;
    socklen_t optlen = sizeof listening;
    // A connection accepted by the host has the same local port as the listener, so the port alone
    // is not enough; SO_ACCEPTCONN is set just on the socket that listens.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && addr.sin_family == AF_INET &&
        ntohs(addr.sin_port) == port && ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) == 0 &&
        listening) {
      return fd;
    }
  }
  return -1;
}

TEST(HostServer, ABrokenListenerShutsTheHostDownAndRemovesItsFile) {
  testing::TempDir dir;
  auto host = start(dir.path(), testing::FakeOpener().opener(), std::nullopt);
  ASSERT_TRUE(host);
  // The host runs in this process, so the test can reach its listening socket and break it from
  // outside.
  int fd = listener_fd(*endpoint_port(host->endpoint()));
  ASSERT_GE(fd, 0);
  ::shutdown(fd, SHUT_RDWR);  // the pending accept now fails for good
  EXPECT_TRUE(eventually([&] { return host->shutdown_signal().triggered(); }));
  // Checked once without polling, so the file must already be gone when the signal can be seen.
  // The host object is still alive here: the removal does not wait for its destructor.
  EXPECT_FALSE(std::filesystem::exists(dir / "server.json"));
}

// Gives each test a host with its own port and ready-made headers for one folder. As in any class,
// the members declared last are destroyed first, so the host ends before the folder and the opener
// it works with.
class HostTraffic : public ::testing::Test {
 protected:
  void SetUp() override { start_with(default_connection_limits()); }
  // Separate from SetUp so that a test can choose its own connection limits and still get the same
  // port and headers.
  void start_with(ConnectionLimits limits) {
    auto started = start(std::nullopt, opener.opener(), std::nullopt, limits);
    ASSERT_TRUE(started);
    host.emplace(std::move(*started));
    port = *endpoint_port(host->endpoint());
    cortex = (dir / "cortex").string();
    // The folder must stay the second entry: tests that want another one copy the list and change
    // the header at index 1.
    headers = {{"authorization", "Bearer " + host->endpoint().token}, {"x-quillvane-cortex", cortex}};
  }
  testing::FakeOpener opener;
  testing::TempDir dir;
  std::optional<RunningHost> host;
  std::uint16_t port = 0;
  std::string cortex;
  std::vector<std::pair<std::string, std::string>> headers;
};

TEST_F(HostTraffic, IdleTimeCountsFromTheLastRequestRefusalsIncluded) {
  // A value means that nothing is in progress and says for how long; an empty result means that
  // the host is busy.
  EXPECT_TRUE(idle_for(*host).has_value());  // idle from the start
  std::this_thread::sleep_for(50ms);
  auto before = *idle_for(*host);
  {
    RawConnection silent(port);  // a connection that sends nothing does not count
    std::this_thread::sleep_for(50ms);
    // At least 50 ms had passed at the first reading. Had the silent connection counted as
    // activity, the time would have started again or there would be no value at all.
    EXPECT_GE(*idle_for(*host), before);
  }
  RawConnection c(port);
  c.send(make_request("GET", "/api", {}));  // refused 401
  ASSERT_TRUE(c.read_response());
  // Polled, because the client can have its answer before the host has finished counting the
  // request. The first test guards the second: there is no value to compare while the request is
  // in progress.
  ASSERT_TRUE(eventually([&] { return idle_for(*host) && *idle_for(*host) < before; }));
}

TEST_F(HostTraffic, EventStreamDeliversBatchesAndKeepsTheHostBusy) {
  RawConnection stream(port);
  stream.send(make_request("GET", "/api/events", headers));
  auto head = stream.read_head();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("content-type"), "text/event-stream");
  EXPECT_EQ(head->header("cache-control"), "no-cache");
  EXPECT_EQ(stream.read_chunk(), ": connected\n\n");
  // An open stream is a request that has not ended, so the host does not count as idle even when
  // nothing is being sent.
  EXPECT_FALSE(idle_for(*host).has_value());

  // A second stream names the folder differently: it is the same cortex and hears the same batch.
  RawConnection other(port);
  auto other_headers = headers;
  // The trailing slash changes the text but not the folder.
  other_headers[1].second = cortex + "/";
  other.send(make_request("GET", "/api/events", other_headers));
  ASSERT_TRUE(other.read_head());
  EXPECT_EQ(other.read_chunk(), ": connected\n\n");

  auto publish = opener.publisher(cortex);
  ASSERT_TRUE(publish);
  // Two paths published together must arrive as one message on each stream, not as one message per
  // path.
  publish({"memory/a.md", "facts/b.md"});
  const std::string message = "data: {\"event\":\"changed\",\"paths\":[\"memory/a.md\",\"facts/b.md\"]}\n\n";
  EXPECT_EQ(stream.read_chunk(), message);
  EXPECT_EQ(other.read_chunk(), message);

  other.close();
  // Both streams have to be closed, since either one alone would keep the host busy.
  stream.close();
  // The hang-up is noticed while the stream waits; the host is then idle again.
  EXPECT_TRUE(eventually([&] { return idle_for(*host).has_value(); }));
}

TEST_F(HostTraffic, AQuietStreamIsKeptAliveUntilShutdownEndsIt) {
  RawConnection stream(port);
  stream.send(make_request("GET", "/api/events", headers));
  ASSERT_TRUE(stream.read_head());
  EXPECT_EQ(stream.read_chunk(), ": connected\n\n");
  // Five quiet seconds bring a comment, so proxies and clients see the stream is alive.
  EXPECT_EQ(stream.read_chunk(), ": keepalive\n\n");
  // Shutdown has to end the stream by itself, as the client never hangs up here. The missing chunk
  // that follows shows that the stream ended.
  host.reset();
  EXPECT_EQ(stream.read_chunk(), std::nullopt);
}

TEST_F(HostTraffic, OpenStreamsLeaveRoomForShortRequests) {
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 6; ++i) {  // more open streams than the host has connection threads
    streams.push_back(std::make_unique<RawConnection>(port));
    streams.back()->send(make_request("GET", "/api/events", headers));
    // Reading the head proves that this stream is being served before the next one is opened, so
    // all six are open when the short call comes.
    ASSERT_TRUE(streams.back()->read_head());
  }
  http::Request req;
  req.method = "POST";
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/api";
  req.headers = headers;
  req.body = "{\"op\":\"info\"}";
  // If the streams did take up all the threads, the call would fail after ten seconds instead of
  // hanging the test.
  req.timeout = std::chrono::seconds(10);
  auto r = http::send(req);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->header("content-type"), "application/json");
  EXPECT_EQ(r->body, "{\"root\":\"" + cortex + "\",\"body\":\"{\\\"op\\\":\\\"info\\\"}\"}");
}

TEST_F(HostTraffic, TheHttpClientFollowsTheEventStream) {
  http::Request req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/api/events";
  req.headers = headers;
  http::SseParser parser;
  std::vector<std::string> events;
  bool published = false;
  // Runs for each piece as it arrives, and its result says whether to go on. The opening comment
  // yields no event, so the first call returns true; once the published batch has been parsed, the
  // list is no longer empty and false ends the request.
  auto r = http::send_streaming(req, [&](std::string_view piece) {
    parser.feed(piece, [&](const http::SseParser::Event& e) { events.push_back(e.data); });
    if (!published) {  // the stream is open and subscribed once its first comment arrived
      // Set before publishing, so later pieces do not publish again; the test expects exactly one
      // event.
      published = true;
      opener.publisher(cortex)({"notes/a.md"});
    }
    return events.empty();
  });
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(events, std::vector<std::string>{"{\"event\":\"changed\",\"paths\":[\"notes/a.md\"]}"});
}

TEST(HostServer, ShutdownWhileAnEngineOpensEndsCleanly) {
  testing::FakeOpener opener;
  opener.hold_openings = true;
  testing::TempDir dir;
  auto started = start(dir.path(), opener.opener(), std::nullopt);
  ASSERT_TRUE(started);
  std::optional<RunningHost> host(std::move(*started));
  auto port = *endpoint_port(host->endpoint());
  std::vector<std::pair<std::string, std::string>> headers = {
      {"authorization", "Bearer " + host->endpoint().token}, {"x-quillvane-cortex", (dir / "c").string()}};
  RawConnection first(port), second(port);  // one opens the engine, the other waits for it
  first.send(make_request("POST", "/api", headers, "x"));
  second.send(make_request("POST", "/api", headers, "y"));
  // Both requests must be inside the host, with one of them held in the opening. If shutdown began
  // earlier, one might never have been taken up.
  ASSERT_TRUE(eventually([&] { return opener.openings->waiting() == 1 && in_flight(*host->activity()) == 2; }));
  // The opening ends only once the shutdown has begun.
  auto stopping = host->shutdown_signal();
  // The release needs its own thread, because the reset below blocks until the opening ends. The
  // thread works on a signal fetched beforehand and never touches the host, which is being
  // destroyed meanwhile.
  std::thread opening_ends([&] {
    stopping.wait();
    opener.openings->release();
  });
  host.reset();  // the opening job finishes, and the host waits for it
  opening_ends.join();
  EXPECT_FALSE(std::filesystem::exists(dir / "server.json"));
  // A request is answered when the opening ended before the connection threads stopped, and
  // dropped after: either way its connection ends.
  for (RawConnection* c : {&first, &second}) {
    if (auto r = c->read_response()) {
      EXPECT_EQ(r->status, 200);
    }
    EXPECT_TRUE(c->peer_closed());
  }
}

TEST(HostServer, ConnectionsOnBothThreadsAreServedAndShutDownCleanly) {
  // Kept-alive connections pile up on the accepting thread until it serves two more than the
  // other; the next ones, and the accept waiting at shutdown, are for the other thread. What goes
  // wrong at shutdown depends on timing: a few rounds.
  for (int round = 0; round < 10; ++round) {
    testing::FakeOpener opener;
    testing::TempDir dir;
    auto started = start(std::nullopt, opener.opener(), std::nullopt);
    ASSERT_TRUE(started);
    std::optional<RunningHost> host(std::move(*started));
    const std::string cortex = (dir / "cortex").string();
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"authorization", "Bearer " + host->endpoint().token}, {"x-quillvane-cortex", cortex}};
    std::vector<std::unique_ptr<RawConnection>> open;
    // Each connection is answered and then left open, so it still counts toward its thread's load
    // when the next one arrives.
    for (int i = 0; i < 4; ++i) {
      open.push_back(std::make_unique<RawConnection>(*endpoint_port(host->endpoint())));
      open.back()->send(make_request("POST", "/api", headers, std::to_string(i)));
      auto r = open.back()->read_response();
      ASSERT_TRUE(r);
      // The number in the body ties each reply to its own connection.
      EXPECT_EQ(r->body, "{\"root\":\"" + cortex + "\",\"body\":\"" + std::to_string(i) + "\"}");
    }
    host.reset();
    for (auto& c : open) EXPECT_TRUE(c->peer_closed());
  }
}

TEST_F(HostTraffic, ARequestWhoseClientLeavesWhileRoutedStillEnds) {
  // Makes the opening slow enough for the client to hang up in the middle of it.
  opener.delay = std::chrono::milliseconds(200);
  {
    RawConnection c(port);
    c.send(make_request("POST", "/api", headers, "x"));
    // Leaving before the host has taken up the request would prove nothing: the host would be idle
    // all along and the check after the block would pass at once.
    ASSERT_TRUE(eventually([&] { return !idle_for(*host).has_value(); }));
  }  // gone while its engine opens
  EXPECT_TRUE(eventually([&] { return idle_for(*host).has_value(); }));
  EXPECT_EQ(opener.count(cortex), 1);  // the opening itself ran to its end
}

TEST_F(HostTraffic, CallsHeldUpInOneCortexLeaveEveryoneElseServed) {
  constexpr int kHeld = 24;  // more than any fixed set of threads for blocking work would hold
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < kHeld; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    // The body "wait" makes the fake engine hold the call at the gate until the test releases it.
    held.back()->send(make_request("POST", "/api", headers, "wait"));
  }
  // All 24 must be waiting at the same time. A host with fewer places for blocking calls would
  // stop short of that number and the poll would fail.
  EXPECT_TRUE(eventually([&] { return opener.gate->waiting() == kHeld; }));

  auto other = headers;
  other[1].second = (dir / "other").string();
  RawConnection api(port), mcp(port), events(port);
  api.send(make_request("POST", "/api", other, "x"));
  // This call and the stream use the same folder as the held calls, so a block must not spread
  // within one folder either. The api call above goes to another folder, whose engine is not even
  // open yet.
  mcp.send(make_request("POST", "/mcp", headers, "hi"));
  events.send(make_request("GET", "/api/events", headers));
  auto api_reply = api.read_response();
  ASSERT_TRUE(api_reply);
  EXPECT_EQ(api_reply->body, "{\"root\":\"" + other[1].second + "\",\"body\":\"x\"}");
  auto mcp_reply = mcp.read_response();
  ASSERT_TRUE(mcp_reply);
  EXPECT_EQ(mcp_reply->body, "mcp agent hi");
  ASSERT_TRUE(events.read_head());
  EXPECT_EQ(events.read_chunk(), ": connected\n\n");

  opener.gate->release();
  for (auto& h : held) {
    auto done = h->read_response();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, 200);
  }
}

TEST_F(HostTraffic, ManyClientsAreServedWhileStreamsStayOpen) {
  std::vector<std::unique_ptr<RawConnection>> streams;
  for (int i = 0; i < 4; ++i) {
    streams.push_back(std::make_unique<RawConnection>(port));
    streams.back()->send(make_request("GET", "/api/events", headers));
    ASSERT_TRUE(streams.back()->read_head());
    // Waits for the first comment, which is sent once the stream is subscribed; a batch published
    // before that could be missed.
    ASSERT_EQ(streams.back()->read_chunk(), ": connected\n\n");
  }
  // Eight clients, each with one keep-alive connection and a run of short calls.
  std::atomic<int> served{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      RawConnection connection(port);
      for (int i = 0; i < 25; ++i) {
        // Each call has its own text, such as "3-17" for client 3 and call 17, so a reply that
        // ends up on the wrong connection or out of order is not counted.
        const std::string body = std::to_string(c) + "-" + std::to_string(i);
        connection.send(make_request("POST", "/api", headers, body));
        auto r = connection.read_response();
        if (r && r->status == 200 && r->body == "{\"root\":\"" + cortex + "\",\"body\":\"" + body + "\"}") ++served;
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(served, 8 * 25);
  // The streams are still open and following.
  opener.publisher(cortex)({"notes/a.md"});
  // The batch must be the next chunk on every stream. A keepalive comes after five quiet seconds
  // and would be read first, so the 200 calls above have to finish sooner than that.
  for (auto& s : streams) EXPECT_EQ(s->read_chunk(), "data: {\"event\":\"changed\",\"paths\":[\"notes/a.md\"]}\n\n");
}

// A host with connection limits small enough to reach, each test its own: strangers on the
// loopback port need no token to connect.
class HostLimits : public HostTraffic {
 protected:
  // Starts nothing, so port and headers are unset until the test calls start_with with its own
  // limits. That call must come before any connection is made.
  void SetUp() override {}
  // A real client's call on `c`, answered.
  bool served(RawConnection& c, const std::string& body) {
    c.send(make_request("POST", "/api", headers, body));
    auto r = c.read_response();
    return r && r->status == 200 && r->body == "{\"root\":\"" + cortex + "\",\"body\":\"" + body + "\"}";
  }
};

TEST_F(HostLimits, AtItsBoundTheConnectionWaitingLongestMakesRoom) {
  // The long time for heads keeps that limit out of the way: an idle connection that closes here
  // was closed to make room.
  start_with({.most = 4, .head = 60s});
  std::vector<std::unique_ptr<RawConnection>> idle;
  // Opened in order and left silent, so the one at index 0 has waited longest when the fifth
  // client arrives.
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<RawConnection>(port));
  RawConnection client(port);
  EXPECT_TRUE(served(client, "fifth"));
  EXPECT_TRUE(idle[0]->peer_closed());
  EXPECT_TRUE(served(*idle[1], "second"));  // the others are still held
}

TEST_F(HostLimits, WhenEveryConnectionIsBusyANewOneIsRefused) {
  start_with({.most = 2});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    held.back()->send(make_request("POST", "/api", headers, "wait"));
  }
  // Both calls must be held inside the engine first. A connection still waiting for its request
  // could be dropped to make room, and the new one would then be served.
  ASSERT_TRUE(eventually([&] { return opener.gate->waiting() == 2; }));
  RawConnection refused(port);
  refused.send(make_request("POST", "/api", headers, "x"));
  // There is not even an error status: the connection ends without a response.
  EXPECT_FALSE(refused.read_response());
  opener.gate->release();
  for (auto& h : held) {
    auto r = h->read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
  }
  RawConnection later(port);  // the two answered ones now wait for a request: one makes room
  EXPECT_TRUE(served(later, "later"));
}

TEST_F(HostLimits, HeadsMustArriveInTimeAndIdleConnectionsEnd) {
  // One second for a head to arrive and one for an unused connection, with a bound of 100 so that
  // no connection is dropped for lack of room.
  start_with({.most = 100, .head = 1s, .idle = 1s});
  RawConnection silent(port);
  RawConnection partial(port);
  // The blank line that ends a head is missing, so the host goes on waiting for more.
  partial.send("POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  // A byte now and then must not keep a head open.
  RawConnection dribbling(port);
  std::atomic<bool> stop{false};
  std::thread dribbler([&] {
    // At 100 ms a byte, these 247 bytes take almost 25 seconds. A limit that started again with
    // each byte would never run out, so the second has to be counted for the head as a whole.
    const std::string head = "POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\nx-filler: " + std::string(200, 'a');
    for (std::size_t i = 0; i < head.size() && !stop; ++i) {
      dribbling.send(head.substr(i, 1));
      std::this_thread::sleep_for(100ms);
    }
  });
  RawConnection kept(port);
  // This connection has had its answer, so the idle limit applies to it and not the one for heads.
  EXPECT_TRUE(served(kept, "once"));

  RawConnection client(port);
  EXPECT_TRUE(served(client, "meanwhile"));
  EXPECT_TRUE(silent.peer_closed());
  EXPECT_TRUE(partial.peer_closed());
  EXPECT_TRUE(dribbling.peer_closed());
  EXPECT_TRUE(kept.peer_closed());
  // Lets the thread leave its loop early; otherwise the join would wait for the rest of the 25
  // seconds. The join must come before the connection and the flag go out of scope, since the
  // thread uses both.
  stop = true;
  dribbler.join();
}

}  // namespace
}  // namespace qv::host
