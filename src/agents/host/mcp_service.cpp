/*
 * Serves the MCP streamable-HTTP transport for one cortex and agent: POST carries messages, GET
 * opens an event stream and DELETE ends a session. An initialize request without a session id
 * makes a session; later requests find it by id under the mutex, and idle ones are swept out on
 * the way. A tool call runs on the pool while its response is already returned, and its answer
 * arrives through the SseStream the two share. Sessions keep weak pointers to their streams, so
 * that a stop, a sweep or a DELETE can finish them.
 */
#include "agents/host/mcp_service.h"

#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "agents/host/blocking_pool.h"
#include "agents/host/router.h"
#include "agents/host/sse_stream.h"
#include "agents/host/token.h"
#include "agents/tools/memory_server.h"
#include "base/ascii.h"
#include "mcp/json_writer.h"
#include "mcp/jsonrpc.h"
#include "mcp/server.h"

namespace qv::host {
namespace {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kSessionHeader = "Mcp-Session-Id";
constexpr std::string_view kVersionHeader = "MCP-Protocol-Version";
// How long the answer to a POST may keep its head back: most tool calls are done well within it.
constexpr std::chrono::milliseconds kHoldForAnswer{1000};

bool icontains(std::string_view text, std::string_view word) {
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (ascii::iequals(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

std::string event_of(const mcp::Value& message) { return "data: " + json::write_compact(message) + "\n\n"; }

Response sse_response(std::shared_ptr<SseStream> stream) {
  Response r;
  // X-Accel-Buffering keeps an nginx proxy from collecting events before it passes them on.
  r.headers = {{"content-type", "text/event-stream"}, {"cache-control", "no-cache"}, {"X-Accel-Buffering", "no"}};
  r.stream = std::move(stream);
  return r;
}

class HttpMcpService final : public McpService {
 public:
  HttpMcpService(std::shared_ptr<Cortex> cortex, std::string agent, ShutdownSignal stop, McpTimings timings)
      : cortex_(std::move(cortex)), agent_(std::move(agent)), stop_(std::move(stop)), timings_(timings) {
    on_stop_ = stop_.on_trigger([this] { close_all(); });
  }

  ~HttpMcpService() override {
    // The subscription goes first because its callback uses a bare this; the pool is joined last,
    // while the members are still there.
    on_stop_ = {};
    close_all();
    pool_.join();  // running tool calls finish; the streams of those not started ended above
  }

  net::awaitable<Response> handle(Request& request) override {
    std::string_view method = request.method();
    if (method == "POST") co_return co_await post(request);
    if (method == "GET") co_return co_await get(request);
    if (method == "DELETE") co_return end(request);
    Response r = text_response(405, "Method Not Allowed");
    r.headers.push_back({"allow", "GET, POST, DELETE"});
    co_return r;
  }

 private:
  struct Entry {
    std::shared_ptr<mcp::Session> session;
    Clock::time_point last;
    std::vector<std::weak_ptr<SseStream>> streams;
  };

  std::shared_ptr<mcp::Session> new_session() const {
    auto server = std::make_shared<const server::MemoryServer>(
        server::MemoryServer{Actor::agent(agent_), cortex_, nullptr});
    return std::make_shared<mcp::Session>(server::tool_server(std::move(server)));
  }

  // Drops the sessions idle for too long, ending their streams. Caller holds the mutex.
  void sweep(Clock::time_point now) {
    // No timer does this: it runs when a request looks up or opens a session. Idle time counts
    // from the last request that named the session.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (now - it->second.last > timings_.idle) {
        finish_streams(it->second);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Called with mutex_ held, so finishing a stream must not lead back into this service, or it
  // would lock itself out.
  static void finish_streams(Entry& entry) {
    for (auto& weak : entry.streams) {
      if (auto s = weak.lock()) s->finish();
    }
  }

  // Runs at the stop and again in the destructor, where the map is already empty after a stop.
  // Setting stopped_ under the same lock as the clearing means open_session either adds its
  // session before it is cleared or sees the flag.
  void close_all() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto& [id, entry] : sessions_) finish_streams(entry);
    sessions_.clear();
  }

  // The session of the request's id, touched; or the refusal.
  std::expected<std::shared_ptr<mcp::Session>, Response> find(Request& request,
                                                               const std::shared_ptr<SseStream>& stream = nullptr) {
    auto id = request.header(kSessionHeader);
    if (!id) return std::unexpected(text_response(400, "Bad Request: Session ID is required"));
    auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // Sweeping comes before the lookup, so a session past its idle limit gets 404 instead of being
    // revived by this request.
    sweep(now);
    auto it = sessions_.find(std::string(*id));
    if (it == sessions_.end()) return std::unexpected(text_response(404, "Not Found: Session not found"));
    it->second.last = now;
    if (stream) {
      // Each POST that expects an answer adds a stream, so expired ones are dropped here to keep
      // the list from growing with the session's age.
      std::erase_if(it->second.streams, [](const auto& w) { return w.expired(); });
      it->second.streams.push_back(stream);
    }
    return it->second.session;
  }

  net::awaitable<Response> post(Request& request) {
    auto accept = request.header("accept").value_or("");
    if (!icontains(accept, "application/json") || !icontains(accept, "text/event-stream")) {
      co_return text_response(406, "Not Acceptable: Client must accept both application/json and text/event-stream");
    }
    if (!icontains(request.header("content-type").value_or(""), "application/json")) {
      co_return text_response(415, "Unsupported Media Type: Content-Type must be application/json");
    }
    const std::string too_large = too_large_text();
    if (auto length = request.header("content-length")) {
      std::size_t n = 0;
      auto digits = length->find_first_not_of("0123456789") == std::string_view::npos && !length->empty();
      // Twelve digits reach 999999999999 at most, so the sum below cannot overflow a 64-bit
      // size_t. An empty or non-numeric length gets the same 413.
      if (!digits || length->size() > 12) co_return text_response(413, too_large);
      for (char c : *length) n = n * 10 + static_cast<std::size_t>(c - '0');
      if (n > kMcpBodyLimit) co_return text_response(413, too_large);
    }
    auto body = co_await request.read_body();
    if (!body) co_return text_response(400, "Bad Request: " + body.error());
    // A chunked request has no content-length, so its size is known only now.
    if (body->size() > kMcpBodyLimit) co_return text_response(413, too_large);

    auto parsed = json::parse(*body);
    if (!parsed) co_return json_response(400, mcp::parse_error_response(parsed.error()));
    auto message = mcp::classify(*parsed);
    if (!message) co_return json_response(400, message.error());

    const auto* rpc = std::get_if<mcp::Request>(&*message);
    auto strand = co_await net::this_coro::executor;
    auto stream = std::make_shared<SseStream>(strand, timings_.keepalive, kHoldForAnswer);

    // Comes before the version check because initialize is where the version is agreed. With a
    // session id, initialize is handled like another request.
    if (rpc && rpc->method == "initialize" && !request.header(kSessionHeader)) co_return open_session(*rpc, stream);

    if (auto version = request.header(kVersionHeader)) {
      bool known = false;
      for (auto v : mcp::kProtocolVersions) known = known || v == *version;
      if (!known) co_return text_response(400, "Bad Request: Unsupported protocol version: " + std::string(*version));
    }
    // The stream is registered before the call is queued, so a DELETE or a stop can finish it even
    // when the call has not begun. Other messages register no stream.
    auto session = find(request, rpc ? stream : nullptr);
    if (!session) co_return std::move(session.error());
    if (!rpc) {
      (*session)->handle(*message);  // notifications and client replies: quick, no answer
      co_return Response{202, {}, {}, nullptr};
    }
    // The tools block on the index and the files: they run on the service's own threads, a
    // thread for each call, so calls waiting for the index never hold up a ping or a list.
    net::post(pool_.executor(), [s = *session, stream, request = *rpc, claim = pool_.claim()] {
      std::optional<mcp::Value> reply;
      try {
        reply = s->handle(request);
      } catch (const std::exception& e) {
        // Answered under the request's id, so a tool that throws still gives the client a reply it
        // can match.
        reply = mcp::error_response(request.id, {mcp::rpc_code::kInternalError, e.what(), std::nullopt});
      }
      stream->push(reply ? event_of(*reply) : std::string(), true);
    });
    co_return sse_response(stream);
  }

  Response open_session(const mcp::Request& rpc, const std::shared_ptr<SseStream>& stream) {
    auto session = new_session();
    // Handled before the session is in the map, so no other request can reach it half opened. An
    // error reply leaves it unstored and without an id, and it goes away on return.
    auto reply = session->handle(rpc);
    bool opened = reply && !reply->contains("error");
    std::string id;
    if (opened) {
      auto now = Clock::now();
      std::lock_guard lock(mutex_);
      if (stopped_) return text_response(503, "Service Unavailable: the host is shutting down");
      sweep(now);
      id = make_token();
      sessions_.emplace(id, Entry{session, now, {stream}});
    }
    if (reply) stream->push(event_of(*reply), true);
    else stream->finish();
    Response r = sse_response(stream);
    if (opened) r.headers.push_back({std::string(kSessionHeader), id});
    return r;
  }

  net::awaitable<Response> get(Request& request) {
    if (!icontains(request.header("accept").value_or(""), "text/event-stream")) {
      co_return text_response(406, "Not Acceptable: Client must accept text/event-stream");
    }
    if (request.header("last-event-id")) {
      // A client resuming a broken stream: no event is kept for a replay, and a fresh stream
      // would leave it waiting for an answer that never comes on it.
      auto session = find(request);
      if (!session) co_return std::move(session.error());
      Response r = text_response(405, "Method Not Allowed: event streams are not resumed");
      r.headers.push_back({"allow", "GET, POST, DELETE"});
      co_return r;
    }
    auto strand = co_await net::this_coro::executor;
    auto stream = std::make_shared<SseStream>(strand, timings_.keepalive);
    auto session = find(request, stream);
    if (!session) co_return std::move(session.error());
    co_return sse_response(stream);
  }

  Response end(Request& request) {
    auto id = request.header(kSessionHeader);
    if (!id) return text_response(400, "Bad Request: Session ID is required");
    // Without a sweep here, a session past its idle limit can still be ended with 200. Calls in
    // progress hold their own pointer to it and run on.
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(std::string(*id));
    if (it == sessions_.end()) return text_response(404, "Not Found: Session not found");
    finish_streams(it->second);
    sessions_.erase(it);
    return Response{200, {}, {}, nullptr};
  }

  static std::string too_large_text() {
    return "Payload Too Large: the body exceeds " + std::to_string(kMcpBodyLimit) + " bytes";
  }

  std::shared_ptr<Cortex> cortex_;
  std::string agent_;
  ShutdownSignal stop_;
  McpTimings timings_;
  // Guards sessions_ and stopped_, which connection threads and the thread that triggers the stop
  // both use.
  std::mutex mutex_;
  std::map<std::string, Entry> sessions_;
  bool stopped_ = false;
  BlockingPool pool_{{.kept = 0, .thread_name = "quillvane-host"}};
  ShutdownSignal::Subscription on_stop_;
};

}  // namespace

std::shared_ptr<McpService> make_mcp_service(std::shared_ptr<Cortex> cortex, std::string agent,
                                             ShutdownSignal stop, McpTimings timings) {
  return std::make_shared<HttpMcpService>(std::move(cortex), std::move(agent), std::move(stop), timings);
}

}  // namespace qv::host
