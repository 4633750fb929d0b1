// The body of a server-sent event stream, as the MCP service answers a POST or serves a GET:
// a priming event, then the messages pushed from any thread, a keep-alive comment after each
// quiet interval, and the end once finished (or when the client went away).
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "agents/host/http.h"

namespace qv::host {

// The first event of every stream: an id that marks the stream as started, a wait of 3 seconds
// before reconnecting a broken stream, and empty data, so it carries no message.
std::string priming_event();

class SseStream final : public BodyStream, public std::enable_shared_from_this<SseStream> {
 public:
  // `hold_first`: how long the start of the stream waits for the first message, so that an
  // answer ready within it leaves with the head in one write and the client wakes once for both.
  SseStream(boost::asio::any_io_executor strand, std::chrono::milliseconds keepalive,
            std::chrono::milliseconds hold_first = std::chrono::milliseconds(0));
  ~SseStream() override;

  // Thread-safe. `last` ends the stream after this message. A push that ends a stream whose head
  // is offered (and held back) sends head and stream itself, on its own thread.
  void push(std::string message, bool last);
  void finish() { push({}, true); }

  boost::asio::awaitable<std::optional<std::string>> next() override;
  std::optional<std::optional<std::string>> poll() override;
  void cancel() override;
  void offer_head(int socket, std::string_view head) override;
  std::optional<std::string> taken_response() override;

 private:
  struct Offer {
    int socket = -1;  // a duplicate of the connection's, this stream's to close
    std::string head;
  };

  bool pending();
  std::optional<std::optional<std::string>> take();
  void wake();

  boost::asio::any_io_executor strand_;
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds keepalive_;
  std::chrono::milliseconds hold_first_;
  std::mutex mutex_;
  std::deque<std::string> queue_;
  bool finished_ = false;
  std::optional<Offer> offer_;         // under mutex_
  bool sending_ = false;               // under mutex_: a push is sending the offered response
  std::optional<std::string> taken_;   // under mutex_: what that send left over
  bool first_ = true;                  // strand only
  bool cancelled_ = false;             // strand only
};

}  // namespace qv::host
