// A scripted MCP server on loopback for client tests: it completes the handshake (initialize
// answered as JSON with the session id "s-1", the initialized notification accepted) and then
// treats every later POST as `then` says, so a test can make a request fail at a chosen point.
// Made with a responder instead, it answers every request (head and body) as the responder says:
// a status line with headers and a body, or nothing (the connection closes unanswered).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/loopback.h"

namespace qv::testing {

class FakeMcpServer {
 public:
  enum class Then {
    close,      // read the whole request, then close without a word
    not_found,  // answer 404, as for a session the server no longer knows
    reply,      // answer with `reply_body` as application/json
    respond,    // ask the responder
  };
  // A status line and headers ("HTTP/1.1 200 OK\r\n..."), then the body; none closes unanswered.
  using Responder = std::function<std::optional<std::pair<std::string, std::string>>(const std::string& request)>;

  explicit FakeMcpServer(Then then, std::string reply_body = {}) : then_(then), reply_body_(std::move(reply_body)) {
    start();
  }
  explicit FakeMcpServer(Responder responder) : then_(Then::respond), responder_(std::move(responder)) { start(); }
  void start() {
    const auto socket = testing::loopback_socket(16);
    listen_fd_ = socket.fd;
    port_ = socket.port;
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeMcpServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  FakeMcpServer(const FakeMcpServer&) = delete;
  FakeMcpServer& operator=(const FakeMcpServer&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/mcp"; }
  // Every request received, head and body, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void loop() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      serve(fd);
      ::close(fd);
    }
  }

  static std::string read_request(int fd) {
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string got;
    char buf[4096];
    std::size_t want = std::string::npos;
    while (got.size() < want) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      auto end = got.find("\r\n\r\n");
      if (want == std::string::npos && end != std::string::npos) {
        std::size_t body = 0;
        for (std::string name : {"Content-Length: ", "content-length: "}) {
          if (auto at = got.find(name); at != std::string::npos && at < end) body = std::stoul(got.substr(at + name.size()));
        }
        want = end + 4 + body;
      }
    }
    return got;
  }

  // One request per connection, said in the answer: a client that kept the connection would
  // race the close.
  static void answer(int fd, const std::string& head, const std::string& body = {}) {
    std::string text = head + "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }

  void serve(int fd) {
    std::string request = read_request(fd);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    if (then_ == Then::respond) {
      if (auto said = responder_(request)) answer(fd, said->first, said->second);
      return;
    }
    if (request.starts_with("DELETE ")) return answer(fd, "HTTP/1.1 200 OK\r\n");
    if (request.find("\"method\":\"initialize\"") != std::string::npos) {
      return answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nMcp-Session-Id: s-1\r\n",
                    R"({"jsonrpc":"2.0","id":0,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":{}},)"
                    R"("serverInfo":{"name":"fake","version":"1"}}})");
    }
    if (request.find("notifications/initialized") != std::string::npos) return answer(fd, "HTTP/1.1 202 Accepted\r\n");
    switch (then_) {
      case Then::close: return;
      case Then::not_found: return answer(fd, "HTTP/1.1 404 Not Found\r\n", "Not Found: Session not found");
      case Then::reply: return answer(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", reply_body_);
      case Then::respond: return;
    }
  }

  const Then then_;
  const std::string reply_body_;
  const Responder responder_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace qv::testing
