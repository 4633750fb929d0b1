// The change channels of the host: one broadcast channel per cortex, fed by the engine's file
// watcher (and by its first sync, which says anything may have changed), read by the /api/events
// streams. A slow reader never holds anyone up: the channel keeps the 64 latest batches, and a
// reader that fell behind is told once that it missed some.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agents/host/engine.h"

namespace qv::host {

class ChangeChannel : public std::enable_shared_from_this<ChangeChannel> {
 public:
  static constexpr std::size_t kCapacity = 64;

  struct Received {
    enum class Kind { nothing, batch, missed } kind = Kind::nothing;
    std::vector<std::string> paths;  // batch only
  };

  // One reader: sees every batch sent after it subscribed, in order.
  class Subscriber {
   public:
    ~Subscriber();
    Subscriber(const Subscriber&) = delete;
    Subscriber& operator=(const Subscriber&) = delete;
    // The next batch; or `missed` once when batches were pushed out before this reader took
    // them (it then goes on with the oldest batch still held), and for an empty batch, which
    // says anything may have changed; or nothing yet.
    Received try_receive();

   private:
    friend class ChangeChannel;
    Subscriber(std::shared_ptr<ChangeChannel> channel, std::uint64_t id, std::uint64_t next)
        : channel_(std::move(channel)), id_(id), next_(next) {}
    std::shared_ptr<ChangeChannel> channel_;
    std::uint64_t id_;
    std::uint64_t next_;  // sequence number of the next batch to take
  };

  // Sends a batch to every reader without waiting; with no reader it is dropped. Each reader's
  // `wake` is called after the batch is stored (on the sending thread). An empty batch: anything
  // may have changed.
  void send(std::vector<std::string> batch);
  std::unique_ptr<Subscriber> subscribe(std::function<void()> wake);

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::uint64_t, std::vector<std::string>>> held_;
  std::uint64_t next_seq_ = 0;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, std::function<void()>> wakers_;
};

// The publisher an engine gets: sends each batch on the channel.
ChangePublisher publisher_for(std::shared_ptr<ChangeChannel> channel);

// The messages of the stream.
inline constexpr std::string_view kConnected = ": connected\n\n";
inline constexpr std::string_view kKeepalive = ": keepalive\n\n";
// "data: " + {"event":"changed","paths":[...]} + "\n\n"
std::string changed_message(const std::vector<std::string>& paths);
// "data: " + {"event":"missed"} + "\n\n"
std::string missed_message();

}  // namespace qv::host

#include <boost/asio/any_io_executor.hpp>

namespace qv::host {

// The /api/events response: status 200, content-type text/event-stream, cache-control no-cache,
// and a stream that starts with ": connected", then one message per batch or loss, a keepalive
// after every 5 quiet seconds, and ends when `shutdown` triggers. The subscription is made here,
// so batches sent from now on reach the client. `strand` is the connection's executor.
Response events_response(const std::shared_ptr<ChangeChannel>& channel, const ShutdownSignal& shutdown,
                         boost::asio::any_io_executor strand);

}  // namespace qv::host
