/*
 * Speaks HTTP/1.1 over one blocking loopback socket and returns heads, single chunks or whole
 * responses. Received bytes gather in buffer_, and each reader removes just what it consumed, so
 * bytes that arrived early stay for the next call. A failed or timed-out receive makes fill()
 * return false, which ends the read under way. After read_head() on a chunked response,
 * read_chunk() has to run until it returns nothing before the next response can be read.
 */
#include "agents/support/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv::testing {

std::optional<std::string> RawResponse::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return std::nullopt;
}

RawConnection::RawConnection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connecting, since on Linux the send timeout bounds connect() as well.
  timeval tv{10, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connection leaves fd_ at -1, which is what connected() tests.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close();
}

RawConnection::~RawConnection() { close(); }

void RawConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close harmless, such as the destructor's after an explicit one.
  fd_ = -1;
}

void RawConnection::send(const std::string& bytes) {
  std::size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that would
    // end the test process. send() may accept only part of the bytes, hence the loop.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool RawConnection::fill() {
  char buf[4096];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  buffer_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> RawConnection::take_line() {
  for (;;) {
    auto pos = buffer_.find("\r\n");
    if (pos != std::string::npos) {
      std::string line = buffer_.substr(0, pos);
      buffer_.erase(0, pos + 2);
      return line;
    }
    if (!fill()) return std::nullopt;
  }
}

std::optional<RawResponse> RawConnection::read_head() {
  RawResponse r;
  auto status = take_line();
  // "HTTP/1.1 " takes 9 characters and the code 3 more, so 12 is the shortest usable status line.
  if (!status || status->size() < 12) return std::nullopt;
  r.status = std::stoi(status->substr(9, 3));
  for (;;) {
    auto line = take_line();
    if (!line) return std::nullopt;
    if (line->empty()) break;
    auto colon = line->find(':');
    std::string name = line->substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    std::string value = line->substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    r.headers.emplace_back(name, value);
  }
  return r;
}

std::optional<std::string> RawConnection::read_chunk() {
  auto size_line = take_line();
  if (!size_line) return std::nullopt;
  // Parsing stops at the first character that is not a hex digit, so "1a;x=1" reads as 26.
  std::size_t size = std::stoul(*size_line, nullptr, 16);
  // The 2 extra bytes are the CRLF after the data; for the final chunk of size 0 they are the
  // blank line that closes the body.
  while (buffer_.size() < size + 2)
    if (!fill()) return std::nullopt;
  std::string chunk = buffer_.substr(0, size);
  buffer_.erase(0, size + 2);
  // The end of the body and a failed read look the same to the caller.
  if (size == 0) return std::nullopt;
  return chunk;
}

std::optional<RawResponse> RawConnection::read_response(bool head) {
  auto r = read_head();
  // A HEAD response may announce a length without sending a body, so waiting for those bytes would
  // run into the timeout.
  if (!r || head) return r;
  if (auto len = r->header("content-length")) {
    std::size_t n = std::stoul(*len);
    while (buffer_.size() < n)
      if (!fill()) return std::nullopt;
    r->body = buffer_.substr(0, n);
    buffer_.erase(0, n);
  } else if (r->header("transfer-encoding") == "chunked") {
    while (auto chunk = read_chunk()) r->body += *chunk;
  } else {
    // With neither a length nor chunks, the body is whatever arrives until the peer closes or a
    // receive fails.
    while (fill()) {
    }
    r->body = std::move(buffer_);
    buffer_.clear();
  }
  return r;
}

bool RawConnection::peer_closed() {
  char c;
  // Bytes not yet consumed count as still open, without touching the socket.
  if (!buffer_.empty()) return false;
  const ssize_t n = ::recv(fd_, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::string make_request(const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers,
                         const std::optional<std::string>& body) {
  std::string out = method + " " + target + " HTTP/1.1\r\n";
  // The name is compared exactly, so only a lower-case "host" replaces the default.
  auto own_host = std::ranges::find_if(headers, [](const auto& h) { return h.first == "host"; });
  if (own_host == headers.end()) out += "Host: 127.0.0.1\r\n";
  for (const auto& [k, v] : headers) out += k + ": " + v + "\r\n";
  // An empty body still sends "Content-Length: 0"; no body sends no such header.
  if (body) out += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  out += "\r\n";
  if (body) out += *body;
  return out;
}

}  // namespace qv::testing
