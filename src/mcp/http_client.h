// A small HTTP client over libcurl (or, for a request marked direct, HTTP/1.1 of its own: see
// mcp/plain_http.h) for the program's own traffic: the MCP streamable-HTTP client of
// `mcp serve`, the engine client of the desktop application and the tray, and event streams.
// Calls are synchronous and may run on any thread. Connections are kept open between calls and
// reused by the next call to the same server.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;  // http or https only; redirects are not followed
  Headers headers;  // sent as given, in order
  std::optional<std::string> body;
  std::chrono::milliseconds connect_timeout{10'000};
  // Limit on the whole exchange; zero means none (event streams).
  std::chrono::milliseconds timeout{0};
  // The exchange fails ("nothing arrived for <n> seconds", as timed out) once nothing has arrived
  // for this long; zero means no limit. For streams that may run long but should never go quiet.
  std::chrono::seconds idle_limit{0};
  // Asked about once a second and whenever data arrives: true ends the exchange early and closes
  // its connection.
  std::function<bool()> cancelled;
  // Plain http to this machine's loopback address goes over the client's own HTTP/1.1
  // connections rather than libcurl's (mcp/plain_http.h): for the many small calls to the
  // program's own host. Other addresses ignore it.
  bool direct = false;
};

struct Response {
  long status = 0;
  Headers headers;   // names in lower case, values as received, in order
  std::string body;  // empty when the body went to a callback
  // Where a redirect points (its Location resolved against the address asked for); redirects
  // are never followed by the client itself, so a caller can check each address first.
  std::string redirect_url;
  std::optional<std::string> header(std::string_view name) const;  // the first with this name
  // Keeps the header a line of the head holds: its name in lower case, its value without the
  // blanks before it or the line's end. A line without a colon holds none.
  void add_header(std::string_view line);
};

// Loads and sets up libcurl now, where the first call would otherwise wait for it (some 10 ms of
// libraries, mapped on first use); calls may come before it has finished.
void prepare();

// Sends the request and reads the whole response. Errors: curl's description of the failure
// ("Timeout was reached", "Couldn't connect to server", "cancelled"); a header whose name or
// value could end its line early is refused unsent ("malformed request header").
std::expected<Response, std::string> send(const Request& request);

// A failed exchange, and whether the request may have reached the server. It provably did not
// when no connection was made or the request could not be sent whole: a server acts on a
// request only once it has all of it. Anything later (no answer, a broken answer, a time limit
// passing while waiting) leaves open whether the server acted on it.
struct Failure {
  std::string text;  // curl's description, as send gives it
  bool unsent = false;
  bool timed_out = false;  // the request's time limit passed
};

// A piece of a response's body, with the head received so far (status and headers); false ends
// the exchange, which then counts as complete.
using BodySink = std::function<bool(const Response& head, std::string_view piece)>;

// Like send_streaming, but each piece of the body comes with the response head, and a failure
// tells whether the request may have been handled.
std::expected<Response, Failure> exchange(const Request& request, const BodySink& on_data);

// Like send, but hands the body over piece by piece as it arrives; `on_data` returning false
// ends the exchange, which then counts as complete (the response is returned).
std::expected<Response, std::string> send_streaming(const Request& request,
                                                    const std::function<bool(std::string_view)>& on_data);

// Server-sent events, parsed as the HTML standard says: lines end at CR, LF or CRLF (also split
// across pieces), ":" starts a comment, a blank line ends an event, and an event without data
// is not dispatched.
class SseParser {
 public:
  struct Event {
    std::string type = "message";  // the "event" field
    std::string data;              // "data" lines joined with "\n"
    std::string id;                // the last event id seen so far
  };
  // Feeds the next piece of the stream; `on_event` is called for each complete event.
  void feed(std::string_view piece, const std::function<void(const Event&)>& on_event);
  // The "retry" value last announced, in milliseconds.
  std::optional<long> retry() const { return retry_; }

 private:
  void line(std::string_view text, const std::function<void(const Event&)>& on_event);
  std::string partial_;
  bool after_cr_ = false;
  std::string type_, data_, last_id_;
  bool has_data_ = false;
  std::optional<long> retry_;
};

}  // namespace qv::http
