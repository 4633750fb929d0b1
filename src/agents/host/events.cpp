/*
 * Carries batches of changed paths from the engine to /api/events clients as server-sent events.
 * send numbers a batch, stores it and then calls the wake function of each subscriber; in an
 * EventStream that cancels the timer next() waits on, and next() pulls the batch through
 * try_receive. The channel's mutex guards the held batches and wakers, while a stream's own fields
 * belong to its strand. start has to run before next(), which uses the subscriber that start
 * makes.
 */
#include "agents/host/events.h"

#include "mcp/json_writer.h"

namespace qv::host {

ChangeChannel::Subscriber::~Subscriber() {
  std::lock_guard lock(channel_->mutex_);
  channel_->wakers_.erase(id_);
}

ChangeChannel::Received ChangeChannel::Subscriber::try_receive() {
  std::lock_guard lock(channel_->mutex_);
  auto& held = channel_->held_;
  // With 65 batches sent and none taken, 0 has been pushed out and 1 is at the front: a reader at
  // 0 jumps to 1, reports the loss once and gets batch 1 on its next call.
  if (!held.empty() && next_ < held.front().first) {
    next_ = held.front().first;
    return {Received::Kind::missed, {}};
  }
  if (held.empty() || next_ > held.back().first) return {};
  // Numbers in held_ have no gaps, so the distance from the front is the index.
  auto& [seq, paths] = held[next_ - held.front().first];
  ++next_;
  if (paths.empty()) return {Received::Kind::missed, {}};
  return {Received::Kind::batch, paths};
}

void ChangeChannel::send(std::vector<std::string> batch) {
  std::vector<std::function<void()>> wake;
  {
    std::lock_guard lock(mutex_);
    if (wakers_.empty()) return;
    held_.emplace_back(next_seq_++, std::move(batch));
    if (held_.size() > kCapacity) held_.pop_front();
    for (auto& [id, fn] : wakers_) wake.push_back(fn);
  }
  // Called outside the lock, on copies, so a wake function may call into the channel without
  // deadlock, and one may still run after its subscriber is gone.
  for (auto& fn : wake) fn();
}

std::unique_ptr<ChangeChannel::Subscriber> ChangeChannel::subscribe(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  auto id = next_id_++;
  wakers_.emplace(id, std::move(wake));
  return std::unique_ptr<Subscriber>(new Subscriber(shared_from_this(), id, next_seq_));
}

ChangePublisher publisher_for(std::shared_ptr<ChangeChannel> channel) {
  return [channel = std::move(channel)](std::vector<std::string> paths) { channel->send(std::move(paths)); };
}

std::string changed_message(const std::vector<std::string>& paths) {
  json::Value v = json::Value::object();
  v["event"] = "changed";
  v["paths"] = paths;
  // JSON escapes line breaks inside a path, so the blank line that ends the event cannot occur
  // earlier.
  return "data: " + json::write_compact(v) + "\n\n";
}

std::string missed_message() {
  json::Value v = json::Value::object();
  v["event"] = "missed";
  return "data: " + json::write_compact(v) + "\n\n";
}

}  // namespace qv::host

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qv::host {
namespace {

namespace net = boost::asio;

class EventStream final : public BodyStream, public std::enable_shared_from_this<EventStream> {
 public:
  explicit EventStream(net::any_io_executor strand) : strand_(strand), timer_(strand) {}

  void start(const std::shared_ptr<ChangeChannel>& channel, const ShutdownSignal& shutdown) {
    // The stream owns the subscriber, which holds the channel, which holds wake: a strong pointer
    // here would close a circle and keep them alive.
    std::weak_ptr<EventStream> weak = shared_from_this();
    // Wake-ups come from the watcher's or the shutting-down thread: hand them to the strand,
    // where they cut the current wait short. A wake-up can never fall between the check and the
    // wait, because both happen in one step on the strand and the state changes before the post.
    auto wake = [weak, strand = strand_] {
      net::post(strand, [weak] {
        if (auto self = weak.lock()) self->timer_.cancel();
      });
    };
    subscriber_ = channel->subscribe(wake);
    shutdown_ = shutdown;
    on_shutdown_ = shutdown.on_trigger(wake);
  }

  net::awaitable<std::optional<std::string>> next() override {
    if (first_) {
      first_ = false;
      co_return std::string(kConnected);
    }
    for (;;) {
      // Checked before take(), so an ending stream leaves held batches undelivered.
      if (cancelled_ || shutdown_.triggered()) co_return std::nullopt;
      if (auto message = take()) co_return message;
      timer_.expires_after(std::chrono::seconds(5));
      // A cancelled wait sets ec and loops to find out why it was woken; no error means five quiet
      // seconds.
      auto [ec] = co_await timer_.async_wait(net::as_tuple(net::use_awaitable));
      if (!ec) {
        // A batch that is ready wins over the keepalive.
        if (auto message = take()) co_return message;
        co_return std::string(kKeepalive);
      }
    }
  }

  void cancel() override {
    cancelled_ = true;
    timer_.cancel();
  }

 private:
  std::optional<std::string> take() {
    auto got = subscriber_->try_receive();
    switch (got.kind) {
      case ChangeChannel::Received::Kind::batch: return changed_message(got.paths);
      case ChangeChannel::Received::Kind::missed: return missed_message();
      case ChangeChannel::Received::Kind::nothing: break;
    }
    return std::nullopt;
  }

  net::any_io_executor strand_;
  net::steady_timer timer_;
  std::unique_ptr<ChangeChannel::Subscriber> subscriber_;
  ShutdownSignal shutdown_;
  ShutdownSignal::Subscription on_shutdown_;
  bool first_ = true;
  bool cancelled_ = false;
};

}  // namespace

Response events_response(const std::shared_ptr<ChangeChannel>& channel, const ShutdownSignal& shutdown,
                         net::any_io_executor strand) {
  // shared_from_this needs an owning shared_ptr, so start is a separate step and not part of the
  // constructor.
  auto stream = std::make_shared<EventStream>(strand);
  stream->start(channel, shutdown);
  Response r;
  r.headers = {{"content-type", "text/event-stream"}, {"cache-control", "no-cache"}};
  r.stream = std::move(stream);
  return r;
}

}  // namespace qv::host
