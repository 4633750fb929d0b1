// One HTTP exchange as the host's routes see it, free of the HTTP library: the request with its
// raw target and raw header values (empty ones kept, duplicates kept in order) and a body read
// only when a route asks for it; the response with exactly the headers a route sets, and either
// a whole body or a stream of chunks.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace qv::host {

struct Header {
  std::string name;
  std::string value;
};

class Request {
 public:
  virtual ~Request() = default;
  virtual std::string_view method() const = 0;  // as sent: "GET", "POST", ...
  virtual std::string_view target() const = 0;  // as sent, not decoded
  virtual const std::vector<Header>& headers() const = 0;
  // The value of the first header named `name` (compared without case), if any.
  std::optional<std::string_view> header(std::string_view name) const;
  // Reads the whole body (once); the error is the HTTP layer's description of the failure.
  virtual boost::asio::awaitable<std::expected<std::string, std::string>> read_body() = 0;
};

// A response body produced piece by piece (server-sent events). Runs on its connection's strand.
class BodyStream {
 public:
  virtual ~BodyStream() = default;
  // The next chunk, or none at the end of the body.
  virtual boost::asio::awaitable<std::optional<std::string>> next() = 0;
  // What next() would give at once, without waiting: the next chunk, or none at the end of the
  // body; nothing (the outer none) when the body has nothing ready, or cannot tell. The sender
  // asks after each chunk so that what is ready leaves in the same write.
  virtual std::optional<std::optional<std::string>> poll() { return std::nullopt; }
  // The client went away: end the body at the next wait. Called on the connection's strand.
  virtual void cancel() = 0;

  // The response's head, not yet sent, and the connection's socket, offered before the first
  // next(): a body that ends on another thread while the offer stands may send the whole response
  // from there at once, so that the answer need not wait for the connection's thread to wake. The
  // offer stands until next() returns. By default the connection sends everything.
  virtual void offer_head(int /*socket*/, std::string_view /*head*/) {}
  // Once next() has given the end of the body: what the body's thread left unsent of the
  // response it took (empty when it sent all), or none when it took nothing.
  virtual std::optional<std::string> taken_response() { return std::nullopt; }
};

// Appends `chunk` in the chunked framing; an empty chunk appends nothing (it would end the body).
void append_chunk(std::string& out, std::string_view chunk);
// The end of a chunked body.
inline constexpr std::string_view kLastChunk = "0\r\n\r\n";

struct Response {
  unsigned status = 200;
  std::vector<Header> headers;  // sent as given; the framing header is the HTTP layer's
  std::string body;
  std::shared_ptr<BodyStream> stream;  // when set, the body (sent chunked as it comes)
};

}  // namespace qv::host
