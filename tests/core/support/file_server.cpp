/*
 * Answers HTTP requests from an in-memory map of path to body. The constructor binds a port and
 * starts a thread whose loop passes each connection to `handle`, which reads one request, notes
 * its range and replies as the current mode says. Tests change files and read ranges from their
 * own thread, so both are guarded by `mutex_`, while mode and stop flag are atomics.
 */
#include "core/support/file_server.h"
#include "testing/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace qv::testing {

// The thread starts last, once the socket and port it relies on are set.
FileServer::FileServer() {
  const auto socket = testing::loopback_socket(8);
  if (socket.fd < 0) throw std::runtime_error("file server: cannot listen on 127.0.0.1");
  listen_fd_ = socket.fd;
  port_ = socket.port;
  thread_ = std::thread([this] { run(); });
}

// The flag must be set before the join, or the loop would not end; the socket is closed only after
// the thread has stopped using it.
FileServer::~FileServer() {
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

void FileServer::serve(const std::string& path, std::string body) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(body);
}

std::string FileServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> FileServer::ranges() const {
  std::lock_guard lock(mutex_);
  return ranges_;
}

void FileServer::run() {
  accept_each(listen_fd_, stop_, [this](int fd) {
    handle(fd);
    ::close(fd);
  });
}

void FileServer::handle(int fd) {
  std::string request;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Headers may arrive in pieces, so reading goes on until the blank line; the short polls let the
  // deadline be checked.
  while (request.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // For "GET /a HTTP/1.1" the path starts at 4 and runs to the next space, giving "/a".
  auto path_start = request.find(' ') + 1;
  std::string path = request.substr(path_start, request.find(' ', path_start) - path_start);
  std::string range;
  if (auto at = request.find("\r\nRange: bytes="); at != std::string::npos) {
    // 15 is the length of the text just matched, line break included.
    at += 15;
    range = request.substr(at, request.find("\r\n", at) - at);
  }
  std::string body;
  bool found;
  {
    // The range is noted even when the path is unknown. The body is copied so that no lock is held
    // during a slow or stalled send.
    std::lock_guard lock(mutex_);
    ranges_.push_back(range);
    auto it = files_.find(path);
    found = it != files_.end();
    if (found) body = it->second;
  }
  if (!found) {
    send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  const Mode mode = mode_;
  std::size_t from = 0;
  std::string head;
  if (!range.empty() && mode != Mode::ignore_range) {
    // Parsing stops at the dash, so only the start counts. "4-" on a 10-byte body gives "bytes
    // 4-9/10" and a length of 6.
    from = std::min<std::size_t>(std::strtoull(range.c_str(), nullptr, 10), body.size());
    head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
           std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
  } else {
    head = "HTTP/1.1 200 OK\r\n";
  }
  std::string_view rest = std::string_view(body).substr(from);
  head += "Content-Length: " + std::to_string(rest.size()) + "\r\nConnection: close\r\n\r\n";
  if (!send_all(fd, head)) return;
  // The header has already promised the full length, so the client can tell that the body is
  // short.
  if (mode == Mode::cut_off || mode == Mode::stall) {
    send_all(fd, rest.substr(0, rest.size() / 2));
    // Stalling holds the connection open until the client gives up (or 30 s pass).
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mode == Mode::stall && !stop_ && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) {
        char buffer[256];
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0) break;  // the client hung up
      }
    }
    return;
  }
  send_all(fd, rest);
}

}  // namespace qv::testing
