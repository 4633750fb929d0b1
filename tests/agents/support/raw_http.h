// A bare HTTP/1.1 client over a socket, for tests that need byte-exact requests (raw targets,
// repeated headers, bodies left unread) and a view of the exact response. Every read has a
// 10-second bound.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::testing {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;  // de-chunked
  std::optional<std::string> header(const std::string& name) const;
};

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(const std::string& bytes);
  // Reads one whole response (a HEAD response when `head` is set: no body).
  std::optional<RawResponse> read_response(bool head = false);
  // For streamed bodies: reads the head, then one chunk at a time (none at the end or on error).
  std::optional<RawResponse> read_head();
  std::optional<std::string> read_chunk();
  // True when the peer closed or reset the connection (within the bound).
  bool peer_closed();
  void close();

 private:
  bool fill();  // reads more bytes into buffer_
  std::optional<std::string> take_line();
  int fd_ = -1;
  std::string buffer_;
};

// "GET /path HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + content-length when a body is given; a
// "host" among the headers takes the default's place.
std::string make_request(const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::optional<std::string>& body = std::nullopt);

}  // namespace qv::testing
