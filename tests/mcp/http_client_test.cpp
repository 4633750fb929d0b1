/*
 * Checks the HTTP client against small loopback servers that send raw bytes, so a test can choose
 * where an answer is cut, delayed or malformed. The HttpClient tests run twice, over libcurl and
 * over direct connections, and expect the same results and error texts from both. Each server
 * accepts on a thread of its own, and its destructor wakes that thread, joins it and then closes
 * the socket. What the servers count, connections and requests, shows whether a connection was
 * reused and whether a request was sent twice. The last tests cover the URL filter for plain HTTP
 * and the event stream parser.
 */
#include "mcp/http_client.h"
#include "mcp/plain_http.h"
#include "testing/loopback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

namespace qv::http {
namespace {

using namespace std::chrono_literals;

// Each test runs over libcurl and over the client's own loopback connections (Request::direct).
class HttpClient : public ::testing::TestWithParam<bool> {
 protected:
  // Tests build their requests from this one; a Request made directly would run the same transport
  // both times.
  static Request request() {
    Request r;
    r.direct = GetParam();
    return r;
  }
};

// A one-connection loopback server: it records the request and answers with `reply`, then, when
// `more` is given, sends those pieces one by one and keeps the connection open until told.
class OneShotServer {
 public:
  OneShotServer() {
    const auto socket = testing::loopback_socket(4);
    listen_fd_ = socket.fd;
    port_ = socket.port;
  }
  // The order matters: release ends the wait of a connection held open, shutdown ends a waiting
  // accept, and only after the join is the descriptor closed, so the thread can't meet a number
  // that was given to something else.
  ~OneShotServer() {
    release.set_value();
    ::shutdown(listen_fd_, SHUT_RDWR);  // ends an accept still waiting for a client that never came
    if (thread_.joinable()) thread_.join();
    ::close(listen_fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Serves one connection; `answer` false: read the request and never answer.
  void serve(std::string reply, std::vector<std::string> more = {}, bool answer = true) {
    // Text and pieces are captured by value because the thread outlives this call. Call it once
    // per server: assigning over a thread that is still joinable ends the program.
    thread_ = std::thread([this, reply, more, answer] {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      // A client that stops halfway through its request holds the thread for 10 s at most.
      timeval tv{10, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string got;
      char buf[4096];
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      auto cl = got.find("Content-Length: ");
      if (cl != std::string::npos) {
        // 16 is the length of "Content-Length: " and 4 that of the blank line's "\r\n\r\n". With a
        // head ending at byte 100 and a length of 2, 2 + 100 + 4 = 106 bytes make the request
        // whole.
        std::size_t want = std::stoul(got.substr(cl + 16)) + got.find("\r\n\r\n") + 4;
        while (got.size() < want) {
          ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
      }
      // Handed over before any answer, so a test can read the request even when no answer follows,
      // and can use it as the sign that the client is connected.
      request_.set_value(got);
      if (answer) {
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        for (const auto& piece : more) {
          // The pause lets the pieces reach the client as separate reads instead of one.
          std::this_thread::sleep_for(20ms);
          ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        }
      }
      // Closing right away would show the client an ended connection; held open, it looks like a
      // server that has gone quiet.
      release_future.wait_for(10s);
      ::close(fd);
    });
  }
  // Gives the request once, since get() empties the future. Text is empty if none came within 10
  // s.
  std::string request() { return request_future.wait_for(10s) == std::future_status::ready ? request_future.get() : ""; }

  // The destructor sets this. A promise can be set only once, so a test that set it too would make
  // the destructor throw.
  std::promise<void> release;

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::promise<std::string> request_;
  // Initialized from the promise above, which must therefore stay declared before it.
  std::future<std::string> request_future = request_.get_future();
  std::future<void> release_future = release.get_future();
};

TEST_P(HttpClient, SendsHeadersAndBodyAsGiven) {
  OneShotServer server;
  server.serve("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nX-Two: a\r\nContent-Length: 2\r\n\r\n{}");
  Request req = request();
  req.method = "POST";
  req.url = server.url("/api");
  // libcurl reads a header with nothing after its colon as a wish to leave that header out, so the
  // empty value needs its own handling there.
  req.headers = {{"authorization", "Bearer T"}, {"x-quillvane-client", ""}};
  req.body = std::string(2000, 'x');
  req.timeout = 10s;
  auto r = send(req);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->body, "{}");
  // Sent as Content-Type and asked for in lower case: names are found whatever their case.
  EXPECT_EQ(r->header("content-type"), "application/json");
  EXPECT_EQ(r->header("x-two"), "a");
  std::string sent = server.request();
  EXPECT_TRUE(sent.starts_with("POST /api HTTP/1.1\r\n")) << sent;
  EXPECT_NE(sent.find("\r\nauthorization: Bearer T\r\n"), std::string::npos);
  EXPECT_NE(sent.find("\r\nx-quillvane-client:\r\n"), std::string::npos);  // empty value kept
  // libcurl may by itself announce a larger body with Expect and wait for the server's go-ahead.
  // This server would never give it.
  EXPECT_EQ(sent.find("Expect:"), std::string::npos);
  EXPECT_TRUE(sent.ends_with("\r\n\r\n" + std::string(2000, 'x')));
}

TEST_P(HttpClient, TimesOutAndReportsUnreachableHosts) {
  OneShotServer server;
  server.serve("", {}, /*answer=*/false);
  Request req = request();
  req.url = server.url("/slow");
  req.timeout = 300ms;
  auto r = send(req);
  ASSERT_FALSE(r.has_value());
  // This is libcurl's own wording, which the direct transport has to use as well.
  EXPECT_EQ(r.error(), "Timeout was reached");

  req.url = "http://127.0.0.1:1/";
  auto refused = send(req);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Couldn't connect to server");

  // libcurl knows the file scheme too; a request must fail for such a URL rather than read the
  // disk.
  req.url = "file:///etc/passwd";
  EXPECT_FALSE(send(req).has_value());
}

// A caller may repeat a request only if the first can't have been acted on, and `unsent` is what
// tells it so. Here a refused connection gives true, and a request that went out and met silence
// gives false.
TEST_P(HttpClient, AFailureTellsWhetherTheRequestWentOut) {
  auto ignore = [](const Response&, std::string_view) { return true; };
  Request req = request();
  req.method = "POST";
  req.body = "{}";
  req.url = "http://127.0.0.1:1/mcp";
  auto refused = exchange(req, ignore);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().unsent);
  EXPECT_FALSE(refused.error().timed_out);

  // Sent whole and never answered: the server may have acted on it.
  OneShotServer server;
  server.serve("", {}, /*answer=*/false);
  req.url = server.url("/mcp");
  req.timeout = 300ms;
  auto silent = exchange(req, ignore);
  ASSERT_FALSE(silent.has_value());
  EXPECT_FALSE(silent.error().unsent);
  EXPECT_TRUE(silent.error().timed_out);
  EXPECT_TRUE(server.request().ends_with("\r\n\r\n{}"));
}

TEST_P(HttpClient, StreamsEventsUntilTheCallerStops) {
  OneShotServer server;
  // Sizes are hexadecimal: the d before ": connected" and its two line ends is 13 bytes. The event
  // with data 2 is complete only when its blank line comes, in a chunk of its own.
  server.serve("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n",
               {"d\r\n: connected\n\n\r\n", "12\r\ndata: {\"a\":1}\r\n\r\n\r\n", "8\r\ndata: 2\n\r\n", "1\r\n\n\r\n"});
  SseParser parser;
  std::vector<std::string> data;
  Request req = request();
  req.url = server.url("/api/events");
  // The connection comment makes no event, so the callback returns false at the second data line.
  // The stream never sent its closing chunk, yet stopping this way counts as success with the
  // status already received.
  auto r = send_streaming(req, [&](std::string_view piece) {
    parser.feed(piece, [&](const SseParser::Event& e) { data.push_back(e.data); });
    return data.size() < 2;
  });
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(data, (std::vector<std::string>{"{\"a\":1}", "2"}));
}

TEST_P(HttpClient, CancelEndsAQuietStream) {
  OneShotServer server;
  // A head and no chunk: the client has its status and then waits on a connection that stays open.
  server.serve("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
  std::atomic<bool> stop{false};
  Request req = request();
  req.url = server.url("/api/events");
  // Asked from the thread that runs the request while the test's thread sets it, hence the atomic.
  req.cancelled = [&] { return stop.load(); };
  auto result = std::async(std::launch::async, [&] { return send_streaming(req, [](std::string_view) { return true; }); });
  ASSERT_NE(server.request(), "");  // the stream is open and quiet
  stop = true;
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  auto r = result.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cancelled");
}

// Reads one request (head and Content-Length body); false when the connection ended first.
bool read_request(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    const auto head_end = got.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const auto cl = got.find("Content-Length: ");
      // Without a Content-Length the body counts as empty, so a GET is whole at its blank line.
      // The sum is made anew on each pass, because the head may still be incomplete. Bytes past
      // the request are dropped with the buffer, which suits a client that waits for an answer
      // before sending again.
      const std::size_t want = head_end + 4 + (cl == std::string::npos ? 0 : std::stoul(got.substr(cl + 16)));
      if (got.size() >= want) return true;
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A closed connection, an error and the receive time limit all end here.
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// A keep-alive server: it answers the first request of its first connection and keeps that
// connection, then reads the second request whole and drops the connection unanswered, the way
// a host killed mid-request does. It keeps accepting afterwards and counts every request it
// reads, on any connection.
class DroppingServer {
 public:
  DroppingServer() {
    const auto socket = testing::loopback_socket(4);
    listen_fd_ = socket.fd;
    port_ = socket.port;
    thread_ = std::thread([this] { run(); });
  }
  // stop_ is set first, so a thread that comes back from a connection doesn't accept another. A
  // thread waiting on a kept connection isn't woken by the shutdown; its 2 s receive limit ends
  // that wait.
  ~DroppingServer() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  int requests() const { return requests_; }
  // The number of the connection (from 1) the second request came on.
  int second_on() const { return second_on_; }

 private:
  void run() {
    while (!stop_) {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      ++connections_;
      timeval tv{2, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      // Request 1 is answered and the loop waits for more on the same connection. Request 2 notes
      // that connection's number and breaks out, which closes it unanswered. A repeat would arrive
      // on connection 2 and be counted as request 3.
      while (read_request(fd)) {
        if (++requests_ == 2) second_on_ = connections_.load();
        if (requests_ != 1) break;
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      ::close(fd);
    }
  }

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  // The test's thread reads these while the server's thread writes them.
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> connections_{0};
  std::atomic<int> second_on_{0};
  std::thread thread_;
};

TEST_P(HttpClient, ReusesTheConnectionButNeverSendsARequestTwice) {
  // Whether or not the request can be cancelled (as every tool call of mcp serve can).
  for (const bool cancellable : {false, true}) {
    SCOPED_TRACE(cancellable ? "cancellable" : "not cancellable");
    DroppingServer server;
    Request req = request();
    req.method = "POST";
    req.url = server.url();
    req.body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call"})";
    req.timeout = 10s;
    // Never cancels; the callback is there so that a request which could be cancelled is tried as
    // well.
    if (cancellable) req.cancelled = [] { return false; };
    const auto ignore = [](const Response&, std::string_view) { return true; };
    auto first = exchange(req, ignore);
    ASSERT_TRUE(first.has_value()) << first.error().text;
    EXPECT_EQ(first->status, 200);

    // The second request goes out on the kept connection, which then dies without an answer:
    // curl must not send it again on a fresh connection, and it may have been acted on.
    auto second = exchange(req, ignore);
    ASSERT_FALSE(second.has_value());
    EXPECT_FALSE(second.error().unsent) << second.error().text;
    // Connection 1 shows the request went out on the kept one, and the count of 2 below that it
    // wasn't sent again.
    EXPECT_EQ(server.second_on(), 1);
    EXPECT_EQ(server.requests(), 2);
  }
}

// A server that answers the n-th request it reads (from 1, over all connections) by `answer`,
// whose result says whether that connection stays open for another request.
class ScriptedServer {
 public:
  // `answer` runs on the server's thread, so what it captures by reference must outlive the
  // server: declare it first.
  explicit ScriptedServer(std::function<bool(int fd, int request)> answer) : answer_(std::move(answer)) {
    const auto socket = testing::loopback_socket(4);
    listen_fd_ = socket.fd;
    port_ = socket.port;
    thread_ = std::thread([this] {
      for (;;) {
        const int fd = ::accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) return;
        ++connections_;
        // Published so that the destructor can reach a connection the thread is reading from.
        open_fd_ = fd;
        timeval tv{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // The request is numbered only if it was read whole. The loop has no body: reading and
        // answering happen in its condition.
        while (read_request(fd) && answer_(fd, ++requests_)) {
        }
        // Cleared before the close, since the number may be given to another file right after it,
        // and the destructor would then shut that down.
        open_fd_ = -1;
        ::close(fd);
        // Counted after the close, so a test that sees 1 knows the connection has already ended.
        ++closed_;
      }
    });
  }
  ~ScriptedServer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (const int fd = open_fd_; fd >= 0) ::shutdown(fd, SHUT_RDWR);  // ends a wait for one more request
    thread_.join();
    ::close(listen_fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp?x=1"; }
  int connections() const { return connections_; }
  int requests() const { return requests_; }
  int closed() const { return closed_; }

 private:
  std::function<bool(int, int)> answer_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0}, requests_{0}, closed_{0};
  std::atomic<int> open_fd_{-1};
  std::thread thread_;
};

// Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and end the whole
// test program.
void send_text(int fd, std::string_view text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

TEST_P(HttpClient, AKeptConnectionTheServerClosedIsNotUsedAgain) {
  ScriptedServer server([](int fd, int) {
    send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    return false;  // closed once answered, as a server closes a connection that went quiet
  });
  Request req = request();
  req.method = "POST";
  req.url = server.url();
  req.body = "{}";
  req.timeout = 10s;
  const auto ignore = [](const Response&, std::string_view) { return true; };
  ASSERT_TRUE(exchange(req, ignore).has_value());
  // Waits up to 500 × 10 ms = 5 s for the server's close. Asking again sooner could meet a
  // connection that still looks open.
  for (int i = 0; i < 500 && server.closed() < 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server.closed(), 1);
  auto second = exchange(req, ignore);
  ASSERT_TRUE(second.has_value()) << second.error().text;
  EXPECT_EQ(second->status, 200);
  // Two connections and two requests: the client noticed the close before it sent, so nothing was
  // lost or repeated.
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests(), 2);
}

TEST_P(HttpClient, ReadsAnswersThatArriveAByteAtATime) {
  // An interim answer, then chunks with an extension and a trailer; then a sized answer on the
  // same connection.
  const std::string chunked =
      "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-A:  1\r\n\r\n"
      "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: x\r\n\r\n";
  // Declared before the server, whose thread reads both texts by reference until it is joined.
  const std::string sized = "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc";
  ScriptedServer server([&](int fd, int n) {
    // With TCP_NODELAY each byte goes out at once; otherwise the kernel may gather several into
    // one segment.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (char c : n == 1 ? chunked : sized) {
      send_text(fd, std::string_view(&c, 1));
      std::this_thread::sleep_for(1ms);
    }
    return true;
  });
  Request req = request();
  req.url = server.url();
  req.timeout = 10s;
  auto first = send(req);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->status, 200);
  // Chunks of 5 and 6 bytes, "hello" and " world"; neither the extension nor the trailer gets into
  // the body.
  EXPECT_EQ(first->body, "hello world");
  EXPECT_EQ(first->header("x-a"), "1");
  auto second = send(req);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->status, 404);
  EXPECT_EQ(second->body, "abc");
  // Reuse works only if the first answer was read to the end of its trailer; bytes left over would
  // be taken for the start of the second.
  EXPECT_EQ(server.connections(), 1);
}

TEST_P(HttpClient, ABrokenOrCutShortAnswerFailsAsOneThatMayHaveArrived) {
  // In turn: 3 bytes of a promised 10, 2 bytes of a chunk of 5, a chunk size that isn't
  // hexadecimal, and a status line that isn't HTTP.
  for (const std::string answer : {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
                                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab",
                                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
                                   "HTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}) {
    SCOPED_TRACE(answer);
    ScriptedServer server([&](int fd, int) {
      send_text(fd, answer);
      // Closing here is what cuts the first two answers short; left open, they would only run into
      // the time limit.
      return false;
    });
    Request req = request();
    req.method = "POST";
    req.url = server.url();
    req.body = "{}";
    req.timeout = 10s;
    auto r = exchange(req, [](const Response&, std::string_view) { return true; });
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().unsent);
    // A broken answer doesn't lead to a second try, which the server would have counted.
    EXPECT_EQ(server.requests(), 1);
  }
}

TEST_P(HttpClient, RefusesAHeaderThatWouldStartAnother) {
  ScriptedServer server([](int, int) { return false; });
  // A line break in a value would begin a header of its own. The value with a zero byte is given
  // its length, 3, because a plain literal would end at the zero. The last two have names that
  // aren't valid: one with a space, one empty.
  for (const Headers& headers : {Headers{{"x-a", "1\r\nx-injected: 2"}}, Headers{{"x-a", std::string("1\0b", 3)}},
                                 Headers{{"bad name", "1"}}, Headers{{"", "1"}}}) {
    Request req = request();
    req.url = server.url();
    req.headers = headers;
    auto r = exchange(req, [](const Response&, std::string_view) { return true; });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "malformed request header");
    EXPECT_TRUE(r.error().unsent);
  }
  // The headers are checked before connecting, so the server didn't even see a connection.
  EXPECT_EQ(server.connections(), 0);
}

TEST(PlainHttp, ServesOnlyPlainHttpToThisMachine) {
  // The host must be this machine as a whole name, not just begin like it, and may be in any case.
  // A port may be left out, but 0 and 65536 lie outside 1 to 65535. A space or line break in the
  // path would break up the request line, so those are refused too.
  for (const auto& [url, served] : std::vector<std::pair<std::string, bool>>{
           {"http://127.0.0.1:8080/mcp", true},
           {"http://[::1]:8080/", true},
           {"HTTP://LocalHost:8080", true},
           {"http://127.0.0.1/a?b#c", true},
           {"https://127.0.0.1:8080/mcp", false},
           {"http://user@127.0.0.1:8080/", false},
           {"http://127.0.0.1.example.com:8080/", false},
           {"http://10.0.0.1:8080/", false},
           {"http://127.0.0.1:0/", false},
           {"http://127.0.0.1:65536/", false},
           {"http://127.0.0.1:80x/", false},
           {"http://[::1/", false},
           {"http://127.0.0.1:8080/a b", false},
           {"http://127.0.0.1:8080/a\r\nX: y", false},
       }) {
    EXPECT_EQ(plain::serves(url), served) << url;
  }
}

// Names the two runs in test output: false is curl and true is direct, as request() uses the
// parameter.
INSTANTIATE_TEST_SUITE_P(Transports, HttpClient, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& run) { return run.param ? "direct" : "curl"; });

TEST(SseParser, FollowsTheEventStreamRules) {
  SseParser p;
  std::vector<SseParser::Event> got;
  auto keep = [&](const SseParser::Event& e) { got.push_back(e); };
  // Pieces split inside a CRLF and inside a field; comments, unknown fields and an event
  // without data are skipped.
  for (std::string_view piece : {"id: 7\r", "\nretry: 3000\r\n\r\n: keepalive\n\nevent: mes", "sage\ndata:x\ndata:  y\r\r",
                                 "bogus: 1\ndata\n\n"}) {
    p.feed(piece, keep);
  }
  // The first block sets id 7 and the retry time but has no data, so it makes no event. The second
  // joins its data lines with a line break and drops one space after the colon: "x" and " y"
  // become "x\n y". A bare CR ends a line, so "\r\r" ends that event. The last, a data field
  // without a colon, is an event with empty data.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, "message");
  EXPECT_EQ(got[0].data, "x\n y");
  // The id came in the block before and stays in force for later events.
  EXPECT_EQ(got[0].id, "7");
  EXPECT_EQ(got[1].data, "");
  EXPECT_EQ(p.retry(), 3000);
}

}  // namespace
}  // namespace qv::http
