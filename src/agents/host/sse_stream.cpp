#include "agents/host/sse_stream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qv::host {
namespace {

namespace net = boost::asio;

constexpr std::string_view kKeepaliveComment = ":\n\n";

// Sends what the socket takes without waiting; returns how much that was.
std::size_t send_now(int socket, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return sent;
}

}  // namespace

std::string priming_event() {
  static std::atomic<std::uint64_t> last_id{0};
  return "id: " + std::to_string(++last_id) + "\nretry: 3000\ndata: \n\n";
}

SseStream::SseStream(net::any_io_executor strand, std::chrono::milliseconds keepalive,
                     std::chrono::milliseconds hold_first)
    : strand_(strand), timer_(strand), keepalive_(keepalive), hold_first_(hold_first) {}

SseStream::~SseStream() {
  if (offer_) ::close(offer_->socket);
}

void SseStream::push(std::string message, bool last) {
  std::optional<Offer> taking;
  std::string response;
  {
    std::lock_guard lock(mutex_);
    if (!message.empty()) queue_.push_back(std::move(message));
    if (last) finished_ = true;
    // The whole stream is here and nothing of it has left: it goes now, from this thread, in the
    // one write the connection would have made after waking.
    if (offer_ && finished_) {
      taking.swap(offer_);
      response = std::move(taking->head);
      append_chunk(response, priming_event());
      for (const std::string& m : queue_) append_chunk(response, m);
      queue_.clear();
      response += kLastChunk;
      sending_ = true;
    }
  }
  if (taking) {
    const std::size_t sent = send_now(taking->socket, response);
    ::close(taking->socket);
    std::lock_guard lock(mutex_);
    taken_ = response.substr(sent);
    sending_ = false;
  }
  wake();
}

net::awaitable<std::optional<std::string>> SseStream::next() {
  if (first_ && hold_first_.count() > 0 && !pending()) {
    timer_.expires_after(hold_first_);
    co_await timer_.async_wait(net::as_tuple(net::use_awaitable));  // ends early on a push
  }
  // From here on the connection sends. A standing offer is withdrawn; a push that took it first
  // has sent the stream, or is sending it and wakes this one when done.
  for (;;) {
    std::optional<Offer> dropped;
    bool taken = false;
    bool sending = false;
    {
      std::lock_guard lock(mutex_);
      dropped.swap(offer_);
      taken = taken_.has_value();
      sending = sending_;
    }
    if (dropped) ::close(dropped->socket);
    if (taken) co_return std::nullopt;
    if (!sending) break;
    timer_.expires_after(hold_first_);
    co_await timer_.async_wait(net::as_tuple(net::use_awaitable));
  }
  for (;;) {
    if (auto ready = poll()) co_return *ready;
    timer_.expires_after(keepalive_);
    auto [ec] = co_await timer_.async_wait(net::as_tuple(net::use_awaitable));
    if (!ec) {
      if (auto taken = take()) co_return *taken;
      co_return std::string(kKeepaliveComment);
    }
  }
}

std::optional<std::optional<std::string>> SseStream::poll() {
  if (first_) {
    first_ = false;
    return priming_event();
  }
  if (cancelled_) return std::optional<std::string>();
  return take();
}

void SseStream::cancel() {
  cancelled_ = true;
  timer_.cancel();
}

void SseStream::offer_head(int socket, std::string_view head) {
  if (hold_first_.count() <= 0 || !first_) return;
  std::lock_guard lock(mutex_);
  if (!queue_.empty() || finished_ || offer_ || taken_) return;  // ready now: the connection sends it
  // A duplicate, closed by this stream: the push may come after the connection has gone (a host
  // that stops drops the connections waiting), and the descriptor must not name another file then.
  const int copy = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return;
  offer_ = Offer{copy, std::string(head)};
}

std::optional<std::string> SseStream::taken_response() {
  std::lock_guard lock(mutex_);
  return taken_;
}

bool SseStream::pending() {
  std::lock_guard lock(mutex_);
  return !queue_.empty() || finished_ || cancelled_;
}

std::optional<std::optional<std::string>> SseStream::take() {
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) {
    std::string m = std::move(queue_.front());
    queue_.pop_front();
    return std::optional<std::string>(std::move(m));
  }
  if (finished_) return std::optional<std::string>();
  return std::nullopt;
}

// The state changed before this post, so a wait begun after the check is cut short, and a check
// made after the post sees the change.
void SseStream::wake() {
  net::post(strand_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->timer_.cancel();
  });
}

}  // namespace qv::host
