#include "agents/host/sse_stream.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace qv::host {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;

constexpr std::string_view kHead = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";

struct SocketPair {
  int near = -1;  // the connection's end
  int far = -1;   // the client's end
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) near = fds[0], far = fds[1];
  }
  ~SocketPair() {
    ::close(near);
    ::close(far);
  }
  // Everything the client's end has now.
  std::string arrived() const {
    std::string got;
    char buf[65536];
    for (ssize_t n; (n = ::recv(far, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
};

std::string chunk(std::string_view text) {
  std::string out;
  append_chunk(out, text);
  return out;
}

// What next() gives, run on `ioc` until it returns.
std::optional<std::string> next_of(net::io_context& ioc, SseStream& stream) {
  std::optional<std::string> got = std::string("(not run)");
  net::co_spawn(ioc, [&]() -> net::awaitable<void> { got = co_await stream.next(); }, net::detached);
  ioc.run();
  ioc.restart();
  return got;
}

// The answer of a POST, pushed while the connection holds the head back, leaves from the pushing
// thread at once, whole, without the connection's thread running; the connection then ends the
// body with nothing left to send.
TEST(SseStream, AnAnswerPushedWhileTheHeadIsOfferedLeavesFromThePushingThread) {
  net::io_context ioc;  // not run until the answer has arrived
  SocketPair sockets;
  ASSERT_GE(sockets.near, 0);
  auto stream = std::make_shared<SseStream>(ioc.get_executor(), 10s, 1000s);
  stream->offer_head(sockets.near, kHead);
  std::thread([&] { stream->push("data: {\"id\":1}\n\n", true); }).join();

  const std::string got = sockets.arrived();
  EXPECT_TRUE(got.starts_with(kHead)) << got;
  EXPECT_NE(got.find("retry: 3000"), std::string::npos) << got;  // the priming event
  EXPECT_TRUE(got.ends_with(chunk("data: {\"id\":1}\n\n") + std::string(kLastChunk))) << got;

  EXPECT_EQ(next_of(ioc, *stream), std::nullopt);
  EXPECT_EQ(stream->taken_response(), std::string());
}

// What the socket cannot take at once is left to the connection, in order after what went.
TEST(SseStream, WhatTheSocketDoesNotTakeIsLeftToTheConnection) {
  net::io_context ioc;
  SocketPair sockets;
  ASSERT_GE(sockets.near, 0);
  const int small = 4096;
  ::setsockopt(sockets.near, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  auto stream = std::make_shared<SseStream>(ioc.get_executor(), 10s, 1000s);
  stream->offer_head(sockets.near, kHead);
  const std::string big = "data: " + std::string(1 << 20, 'x') + "\n\n";
  stream->push(big, true);

  EXPECT_EQ(next_of(ioc, *stream), std::nullopt);
  const auto rest = stream->taken_response();
  ASSERT_TRUE(rest.has_value());
  EXPECT_FALSE(rest->empty());
  const std::string whole = sockets.arrived() + *rest;
  EXPECT_TRUE(whole.starts_with(kHead));
  EXPECT_TRUE(whole.ends_with(chunk(big) + std::string(kLastChunk)));
}

// Once the hold is over the offer is withdrawn: a later answer goes the usual way, through the
// connection, and nothing reaches the socket behind its back.
TEST(SseStream, AnAnswerAfterTheHoldGoesThroughTheConnection) {
  net::io_context ioc;
  SocketPair sockets;
  ASSERT_GE(sockets.near, 0);
  auto stream = std::make_shared<SseStream>(ioc.get_executor(), 10s, 1ms);
  stream->offer_head(sockets.near, kHead);
  const auto first = next_of(ioc, *stream);  // the hold runs out
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(first->find("retry: 3000"), std::string::npos);

  stream->push("data: late\n\n", true);
  EXPECT_EQ(sockets.arrived(), "");
  EXPECT_EQ(next_of(ioc, *stream), std::optional<std::string>("data: late\n\n"));
  EXPECT_EQ(stream->taken_response(), std::nullopt);
}

}  // namespace
}  // namespace qv::host
