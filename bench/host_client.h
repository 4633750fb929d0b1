// What the benchmarks that drive a running host share: its address and one keep-alive
// connection to it whose every socket read and write has a 20 s bound, so a run ends by itself.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <exception>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace qv::bench {

struct Target {
  std::uint16_t port = 0;
  std::string auth;
  std::string cortex;  // percent-encoded
};

class Connection {
 public:
  using tcp = boost::asio::ip::tcp;

  // Connects at once; throws when the host does not answer.
  explicit Connection(const Target& target) : target_(target), socket_(ioc_) {
    socket_.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), target.port));
    timeval bound{20, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  }

  void send(boost::beast::http::verb method, const std::string& target, const std::string& body) {
    namespace http = boost::beast::http;
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::authorization, target_.auth);
    req.set("x-quillvane-cortex", target_.cortex);
    if (method == http::verb::post) {
      req.set(http::field::content_type, "application/json");
      req.body() = body;
      req.prepare_payload();
    }
    http::write(socket_, req);
  }

  // One whole /api call: its status, or 0 when the exchange failed.
  unsigned call(const std::string& body) {
    namespace http = boost::beast::http;
    boost::beast::error_code ec;
    try {
      send(http::verb::post, "/api", body);
    } catch (const std::exception&) {
      return 0;
    }
    http::response<http::string_body> res;
    http::read(socket_, buffer_, res, ec);
    return ec ? 0 : res.result_int();
  }

  tcp::socket& socket() { return socket_; }

 private:
  const Target& target_;
  boost::asio::io_context ioc_;
  tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace qv::bench
