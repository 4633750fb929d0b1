/*
 * Plays scripted HTTP replies on a loopback port: one thread accepts, and each connection is read,
 * answered and closed on a thread of its own. handle() serves a single request per connection: it
 * parses the request, records it, takes the front reply from the queue and streams it chunk by
 * chunk. The queue, the recorded requests, the counters and the time stamp are shared with the
 * test's thread under mutex_, while stop_ is an atomic flag that waiting loops poll. Queue a reply
 * before the client sends its request, because an empty queue is answered with 500 at once.
 */
#include "agents/support/model_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "testing/loopback.h"

namespace qv::testing {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Waits up to `ms` for the peer to close; true when it did.
bool peer_closed(int fd, int ms) {
  // POLLRDHUP reports that the peer has shut down its sending side even while unread bytes are
  // still waiting.
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, ms) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  char c;
  // Peeking leaves a waiting byte in place; a result of 0 means end of stream rather than data.
  return ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

std::string ModelServer::Request::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (k == name) return v;
  return {};
}

std::string sse(const std::string& json) {
  const auto at = json.find("\"type\":\"");
  // The key pattern is 8 characters long: in {"type":"ping"} it starts at 1, the closing quote is
  // at 13, and 13 - 1 - 8 = 4 characters give "ping". The first match in the text counts, and a
  // space after the colon prevents a match.
  std::string type = at == std::string::npos ? "message" : json.substr(at + 8, json.find('"', at + 8) - at - 8);
  return "event: " + type + "\ndata: " + json + "\n\n";
}

ModelServer::ModelServer() {
  const auto socket = loopback_socket(16);
  if (socket.fd < 0) throw std::runtime_error("model server: cannot listen on 127.0.0.1");
  listen_fd_ = socket.fd;
  port_ = socket.port;
  // Started last, because run() reads listen_fd_ straight away.
  thread_ = std::thread([this] { run(); });
}

ModelServer::~ModelServer() {
  stop_ = true;
  // The accepting thread goes first: it is the one that appends to connections_, so the vector no
  // longer changes while the loop below joins its threads.
  thread_.join();
  for (auto& t : connections_) t.join();
  ::close(listen_fd_);
}

void ModelServer::queue(Reply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

std::string ModelServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<ModelServer::Request> ModelServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ModelServer::wait_dropped(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate also catches a drop that happened before this call. dropped_ is never reset, so
  // once one drop is counted later calls return at once.
  return changed_.wait_for(lock, limit, [this] { return dropped_ > 0; });
}

std::chrono::steady_clock::time_point ModelServer::first_piece_at() const {
  std::lock_guard lock(mutex_);
  return first_piece_at_;
}

bool ModelServer::holding() const {
  std::lock_guard lock(mutex_);
  return holding_ > 0;
}

void ModelServer::run() {
  accept_each(listen_fd_, stop_, [this](int fd) {
    connections_.emplace_back([this, fd] {
      handle(fd);
      ::close(fd);
    });
  });
}

void ModelServer::handle(int fd) {
  std::string data;
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // The short 20 ms wait lets the thread notice stop_ while a client is connected but silent.
    if (stop_ || ::poll(&p, 1, 20) < 0) return;
    if (!p.revents) continue;
    char buffer[8192];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  Request request;
  const std::string head = data.substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  request.method = first.substr(0, first.find(' '));
  // The target lies between the first and last space: in "GET /a HTTP/1.1" these are at 3 and 6,
  // so 6 - 3 - 1 = 2 characters, "/a".
  request.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
  std::size_t length = 0;
  for (std::size_t at = line_end; at != std::string::npos && at < head.size();) {
    const std::size_t next = head.find("\r\n", at + 2);
    // `at` points to the CRLF before the header line, hence the + 2.
    const std::string line = head.substr(at + 2, (next == std::string::npos ? head.size() : next) - at - 2);
    at = next;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers.emplace_back(lower(line.substr(0, colon)), value);
    if (lower(line.substr(0, colon)) == "content-length") length = std::stoul(value);
  }
  // The reads above may have taken in part of the body already; the loop fetches just the
  // remainder.
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    char buffer[8192];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  Reply reply;
  {
    // Recording and dequeuing share one lock, so the n-th recorded request is the one that got the
    // n-th queued reply, even with several connections at once.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (replies_.empty()) {
      reply.status = 500;
      reply.chunks = {"no reply queued"};
    } else {
      reply = std::move(replies_.front());
      replies_.pop_front();
    }
  }
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Whatever\r\nContent-Type: " + reply.content_type +
                    "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  if (!send_all(fd, out)) return;
  auto dropped = [&] {
    std::lock_guard lock(mutex_);
    ++dropped_;
    changed_.notify_all();
  };
  for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
    const auto pause = i == 0 ? reply.first_delay : reply.gap;
    // The wait for a hang-up doubles as the pause, so a client that leaves during it is counted
    // immediately.
    if (pause.count() > 0 && peer_closed(fd, static_cast<int>(pause.count()))) return dropped();
    if (i == 0) {
      std::lock_guard lock(mutex_);
      first_piece_at_ = std::chrono::steady_clock::now();
    }
    char size[32];
    // Chunk sizes are hexadecimal: 26 bytes are announced as "1a". An empty string among the
    // chunks would go out as size 0, which tells the client that the body has ended.
    std::snprintf(size, sizeof size, "%zx\r\n", reply.chunks[i].size());
    if (!send_all(fd, size + reply.chunks[i] + "\r\n")) return dropped();
  }
  if (reply.cut) return;
  if (reply.hold_open) {
    {
      std::lock_guard lock(mutex_);
      ++holding_;
    }
    // A stop ends the hold without counting as a drop.
    while (!stop_)
      if (peer_closed(fd, 20)) return dropped();
    return;
  }
  send_all(fd, "0\r\n\r\n");
  peer_closed(fd, 1000);  // let the client read the end before the socket closes
}

}  // namespace qv::testing
