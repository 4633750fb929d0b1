#include "agents/host/server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <future>
#include <limits>
#include <list>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "agents/host/router.h"
#include "agents/host/state.h"
#include "agents/host/token.h"
#include "platform/thread_name.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr auto kUse = net::as_tuple(net::use_awaitable);
// Request bodies are read whole into memory; imported assets travel this way.
constexpr std::uint64_t kBodyLimit = std::uint64_t{1} << 30;
constexpr const char* kThreadName = "quillvane-host";
// What a kept-alive connection reads first once its next request begins.
constexpr std::size_t kFirstRead = 4096;

using Parser = http::request_parser<http::string_body>;

// The request as the router sees it, over Beast's parser: the head is read, the body is read
// when a route asks for it.
class BeastRequest final : public Request {
 public:
  BeastRequest(Parser& parser, beast::tcp_stream& stream, beast::flat_buffer& buffer)
      : parser_(parser), stream_(stream), buffer_(buffer) {
    for (const auto& field : parser_.get()) {
      headers_.push_back({std::string(field.name_string()), std::string(field.value())});
    }
  }
  std::string_view method() const override { return parser_.get().method_string(); }
  std::string_view target() const override { return parser_.get().target(); }
  const std::vector<Header>& headers() const override { return headers_; }

  net::awaitable<std::expected<std::string, std::string>> read_body() override {
    if (body_asked_) co_return std::unexpected(std::string("the body was read already"));
    body_asked_ = true;
    // The body usually arrives with the head: parse what is buffered first, which spares a
    // read that would complete at once but still go round the runtime's queue.
    while (!parser_.is_done() && buffer_.size() > 0) {
      beast::error_code ec;
      std::size_t used = parser_.put(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec && ec != http::error::need_more) co_return std::unexpected(ec.message());
      if (used == 0) break;
    }
    if (!parser_.is_done()) {
      if (expects_continue()) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [ec, n] = co_await net::async_write(stream_, net::buffer(kContinue), kUse);
        if (ec) co_return std::unexpected(ec.message());
      }
      auto [ec, n] = co_await http::async_read(stream_, buffer_, parser_, kUse);
      if (ec) co_return std::unexpected(ec.message());
    }
    co_return std::move(parser_.get().body());
  }

  bool expects_continue() const {
    auto it = parser_.get().find(http::field::expect);
    return it != parser_.get().end() && beast::iequals(it->value(), "100-continue");
  }

 private:
  Parser& parser_;
  beast::tcp_stream& stream_;
  beast::flat_buffer& buffer_;
  std::vector<Header> headers_;
  bool body_asked_ = false;
};

template <typename Message>
void set_headers(Message& m, const Response& r) {
  for (const auto& h : r.headers) m.insert(h.name, h.value);
}

// Sends a streamed body chunk by chunk. Whatever the body has ready leaves in one write with the
// head or the chunk before it, the end of the body included: an answer that is complete when its
// stream is read costs one write, and the client one wake-up, instead of one per piece. A body
// that ends on another thread while the head waits may send it all from there (offer_head). While
// it streams, a wait on the socket notices a client that hung up, so an idle stream does not
// outlive its reader by more than one wait.
net::awaitable<bool> send_stream(beast::tcp_stream& stream, Response& r, unsigned version, bool keep) {
  http::response<http::empty_body> head{static_cast<http::status>(r.status), version};
  set_headers(head, r);
  head.chunked(true);
  head.keep_alive(keep);
  std::ostringstream head_text;
  head_text << head.base();
  std::string out = std::move(head_text).str();

  auto body = r.stream;
  auto gone = std::make_shared<bool>(false);
  stream.socket().async_wait(tcp::socket::wait_read, [&sock = stream.socket(), body, gone](beast::error_code ec) {
    if (ec) return;  // cancelled: the stream ended first
    char byte;
    if (::recv(sock.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
      *gone = true;
      body->cancel();
    }
  });
  body->offer_head(stream.socket().native_handle(), out);
  bool ended = false;
  bool ok = true;
  for (auto chunk = co_await body->next(); !ended; chunk = co_await body->next()) {
    if (*gone) break;
    ended = !chunk;
    if (chunk) append_chunk(out, *chunk);
    while (!ended) {
      auto ready = body->poll();
      if (!ready) break;
      ended = !*ready;
      if (*ready) append_chunk(out, **ready);
    }
    if (ended) {
      // Of a response its body's thread took and sent, only what the socket did not take is left.
      if (auto rest = body->taken_response()) out = std::move(*rest);
      else out += kLastChunk;
      if (out.empty()) break;
    }
    auto [ec, n] = co_await net::async_write(stream, net::buffer(out), kUse);
    out.clear();
    if (ec) {
      ok = false;
      break;
    }
  }
  beast::error_code ignored;
  stream.socket().cancel(ignored);
  co_return ok && ended;
}

net::awaitable<bool> send(beast::tcp_stream& stream, Response& r, unsigned version, bool keep, bool head_only) {
  if (r.stream && !head_only) co_return co_await send_stream(stream, r, version, keep);
  http::response<http::string_body> res{static_cast<http::status>(r.status), version};
  set_headers(res, r);
  res.body() = std::move(r.body);
  res.keep_alive(keep);
  res.prepare_payload();
  http::response_serializer<http::string_body> sr{res};
  if (head_only) {
    auto [ec, n] = co_await http::async_write_header(stream, sr, kUse);
    co_return !ec;
  }
  auto [ec, n] = co_await http::async_write(stream, sr, kUse);
  co_return !ec;
}

// A connection as the host holds it. Its stream is used on the connection's own thread only; the
// moment since which it waits for a request is read by the accept loop too.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Connection(tcp::socket socket) : stream(std::move(socket)), executor_(stream.get_executor()) {}

  // Waiting for a request (or lingering after one): a connection that may be closed to make room.
  void wait() { waiting_since_ = Clock::now().time_since_epoch().count(); }
  void busy() { waiting_since_ = kBusy; }
  std::optional<Clock::rep> waiting_since() const {
    auto since = waiting_since_.load();
    return since == kBusy ? std::nullopt : std::optional(since);
  }
  // Closes the connection if it still waits, on its own thread.
  void evict() {
    net::post(executor_, [weak = weak_from_this()] {
      if (auto self = weak.lock(); self && self->waiting_since()) self->stream.cancel();
    });
  }

  beast::tcp_stream stream;
  bool evicted = false;  // under the registry's mutex
  std::list<Connection*>::iterator entry;

 private:
  static constexpr Clock::rep kBusy = std::numeric_limits<Clock::rep>::min();
  const net::any_io_executor executor_;
  std::atomic<Clock::rep> waiting_since_{Clock::now().time_since_epoch().count()};
};

// The connections the host holds, within their bound.
class Connections {
 public:
  // Takes `c` in. At the bound, the connection that has waited longest for a request is closed to
  // make room; false when every connection is busy, and `c` is to be refused.
  bool admit(Connection& c, std::size_t most) {
    std::lock_guard lock(mutex_);
    if (held_.size() - evicted_ >= most) {
      Connection* oldest = nullptr;
      Connection::Clock::rep oldest_since = 0;
      for (Connection* other : held_) {
        auto since = other->waiting_since();
        if (other->evicted || !since || (oldest && *since >= oldest_since)) continue;
        oldest = other;
        oldest_since = *since;
      }
      if (!oldest) return false;
      oldest->evicted = true;
      ++evicted_;
      oldest->evict();
    }
    c.entry = held_.insert(held_.end(), &c);
    return true;
  }
  void leave(Connection& c) {
    std::lock_guard lock(mutex_);
    if (c.evicted) --evicted_;
    held_.erase(c.entry);
  }

 private:
  std::mutex mutex_;
  std::list<Connection*> held_;
  std::size_t evicted_ = 0;  // closing, still held until their task ends
};

// A connection admitted, for as long as its task lives.
class Held {
 public:
  Held(Connections& connections, Connection& c) : connections_(connections), c_(c) {}
  ~Held() { connections_.leave(c_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Connections& connections_;
  Connection& c_;
};

// Reads and drops what the client still sends, for a while, before the connection closes: closing
// with bytes unread would reset it, and the client could lose the answer it was sent.
net::awaitable<void> linger(beast::tcp_stream& stream, std::chrono::milliseconds limit) {
  stream.expires_after(limit);
  std::array<char, 16384> sink;
  for (;;) {
    auto [ec, n] = co_await stream.async_read_some(net::buffer(sink), kUse);
    if (ec) co_return;
  }
}

// One task per connection: requests one after another (keep-alive), each counted in flight from
// its head until its response has been sent or dropped. A head must arrive within the head limit
// (counted from the connection's start, or from the first byte of a later request), and a
// kept-alive connection waits for its next request within the idle limit. A body its route did
// not read is never read: it may come from anyone and be of any size, so the connection closes
// after the answer.
net::awaitable<void> serve_connection(std::shared_ptr<Connection> connection, std::shared_ptr<HostState> state,
                                      ConnectionLimits limits) {
  beast::tcp_stream& stream = connection->stream;
  // An answer leaves in several small writes (head, then chunks). With Nagle's rule on, every
  // write after the first waits for the client's delayed acknowledgement: about 40 ms per
  // request on a keep-alive connection.
  beast::error_code no_delay_error;
  stream.socket().set_option(tcp::no_delay(true), no_delay_error);  // a refusal only costs speed
  beast::flat_buffer buffer;
  for (bool first = true;; first = false) {
    connection->wait();
    if (!first && buffer.size() == 0) {
      stream.expires_after(limits.idle);
      auto [ec, n] = co_await stream.async_read_some(buffer.prepare(kFirstRead), kUse);
      if (ec) co_return;
      buffer.commit(n);
    }
    Parser parser;
    parser.body_limit(kBodyLimit);
    stream.expires_after(limits.head);
    auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, kUse);
    if (ec) co_return;
    connection->busy();
    stream.expires_never();
    InFlightGuard guard = begin_request(state->activity);
    BeastRequest request(parser, stream, buffer);
    Response response = co_await route_request(state, request);
    const bool unread = !parser.is_done();
    const bool keep = parser.get().keep_alive() && !unread;
    bool head_only = parser.get().method() == http::verb::head;
    if (!co_await send(stream, response, parser.get().version(), keep, head_only)) co_return;
    if (!keep) {
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      if (unread) {
        connection->wait();
        co_await linger(stream, limits.linger);
      }
      co_return;
    }
  }
}

// The connection of `socket` as a socket of `ioc` (closed when the hand-over fails).
tcp::socket move_to(net::io_context& ioc, tcp::socket& socket) {
  tcp::socket moved(ioc);
  beast::error_code ec;
  const int fd = socket.release(ec);
  if (ec) return moved;
  moved.assign(tcp::v4(), fd, ec);  // the listener is bound to 127.0.0.1
  if (ec) ::close(fd);
  return moved;
}

// Accept errors that pass (descriptor limits, a connection reset before it was taken) are waited
// out; any other means the listener is broken for good.
bool transient(const beast::error_code& ec) {
  switch (ec.value()) {
    case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM: case ECONNABORTED: case EPROTO:
    case EPERM: case EINTR: case EAGAIN: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
    case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
      return ec.category() == net::error::get_system_category();
    default:
      return false;
  }
}

void remove_own_endpoint(const std::optional<fs::path>& file, const std::string& token) {
  if (!file) return;
  auto current = read_endpoint(file->parent_path());
  if (!current || current->token != token) return;  // gone, broken, or a newer host's
  std::error_code ignored;
  fs::remove(*file, ignored);
}

}  // namespace

// One connection thread: an io_context of its own, run by that thread alone. A connection lives
// on one of them from its first read to close, so its handlers follow each other on one thread:
// no lock, no hand-over and no wake-up of the other thread between a read and the write it leads to.
struct Worker {
  // Before the context: connections dropped unfinished when the context goes still count out.
  std::atomic<std::size_t> connections{0};
  net::io_context ioc{1};
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work{ioc.get_executor()};
};

// A connection counted on its worker for as long as it is served.
class Served {
 public:
  explicit Served(Worker& worker) : worker_(worker) { ++worker_.connections; }
  ~Served() { --worker_.connections; }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

 private:
  Worker& worker_;
};

// Everything the service threads use; owned jointly by the RunningHost and the service thread.
struct Service {
  // Before the workers: the tasks dropped unfinished when their contexts go still leave it.
  Connections connections;
  ConnectionLimits limits;
  std::array<Worker, 2> workers;
  // After the workers: dropping the jobs it never ran drops the requests waiting for them, whose
  // sockets belong to the workers.
  BlockingPool pool{BlockingPoolSettings{.thread_name = kThreadName}};
  // The accept loop runs on the first worker, the only thread that touches the acceptor until
  // the close at shutdown, which is posted there too.
  tcp::acceptor acceptor{workers[0].ioc};
  std::shared_ptr<HostState> state;
  std::optional<fs::path> endpoint_file;  // set before serving starts
  std::string token;

  // A new connection stays on the accepting thread, where it starts without waking the other,
  // unless that thread already serves at least two more connections than the other: long-lived
  // streams spread over both threads while back-to-back requests are not bounced between them.
  Worker& worker_for_next() {
    Worker& here = workers[0];
    Worker& other = workers[1];
    return here.connections.load() >= other.connections.load() + 2 ? other : here;
  }

  // Every accept completes on the first worker with a socket of the first worker: an accept
  // still pending at shutdown is destroyed with that worker's context and never holds a socket
  // of a context already gone. A connection for the other worker moves there by its descriptor.
  net::awaitable<void> accept_loop() {
    net::steady_timer pause(workers[0].ioc);
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kUse);
      if (state->shutdown.triggered()) co_return;
      if (!ec) {
        Worker& worker = worker_for_next();
        tcp::socket served = &worker == &workers[0] ? std::move(socket) : move_to(worker.ioc, socket);
        if (!served.is_open()) continue;
        auto connection = std::make_shared<Connection>(std::move(served));
        if (!connections.admit(*connection, limits.most)) continue;  // closed at once: every connection is busy
        auto serve = [](std::shared_ptr<Connection> c, Service& service, Worker& w) -> net::awaitable<void> {
          Served counted(w);
          Held held(service.connections, *c);
          co_await serve_connection(c, service.state, service.limits);
        };
        net::co_spawn(worker.ioc, serve(std::move(connection), *this, worker), net::detached);
        continue;
      }
      if (transient(ec)) {
        pause.expires_after(std::chrono::milliseconds(50));
        co_await pause.async_wait(kUse);
        continue;
      }
      std::fprintf(stderr, "quillvane: MCP server failed: %s\n", ec.message().c_str());
      remove_own_endpoint(endpoint_file, token);
      state->shutdown.trigger();
      co_return;
    }
  }

  // The service thread: runs until the shutdown signal, then stops the runtime. Connections end
  // where they wait; blocking jobs already running finish, queued ones are dropped.
  void run(std::promise<void> ready) {
    platform::set_thread_name(kThreadName);
    std::vector<std::thread> threads;
    for (auto& worker : workers) threads.emplace_back([&ioc = worker.ioc] { named_run(ioc); });
    net::co_spawn(workers[0].ioc, accept_loop(), net::detached);
    ready.set_value();
    state->shutdown.wait();
    net::post(workers[0].ioc, [this] {
      beast::error_code ignored;
      acceptor.close(ignored);
    });
    for (auto& worker : workers) {
      worker.work.reset();
      worker.ioc.stop();
    }
    pool.join();
    for (auto& t : threads) t.join();
  }

  static void named_run(net::io_context& ctx) {
    platform::set_thread_name(kThreadName);
    ctx.run();
  }
};

struct RunningHost::Impl {
  Endpoint endpoint;
  std::optional<fs::path> endpoint_file;
  ShutdownSignal shutdown;
  std::shared_ptr<Activity> activity;
  std::shared_ptr<Service> service;
  std::thread thread;
  std::future<void> done;

  ~Impl() {
    shutdown.trigger();
    remove_own_endpoint(endpoint_file, endpoint.token);
    // Wait a little for the service to wind down, so the port is closed when this returns; a
    // blocking job that runs on (an engine still opening) must not hold the caller up for long.
    if (done.valid() && done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
      thread.join();
    } else if (thread.joinable()) {
      thread.detach();
    }
  }
};

RunningHost::RunningHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RunningHost::RunningHost(RunningHost&&) noexcept = default;
RunningHost& RunningHost::operator=(RunningHost&&) noexcept = default;
RunningHost::~RunningHost() = default;

const Endpoint& RunningHost::endpoint() const { return impl_->endpoint; }
const std::optional<fs::path>& RunningHost::endpoint_file() const { return impl_->endpoint_file; }
ShutdownSignal RunningHost::shutdown_signal() const { return impl_->shutdown; }
const std::shared_ptr<Activity>& RunningHost::activity() const { return impl_->activity; }

void RunningHost::open_ahead(const std::string& cortex, std::function<void(const std::string& error)> failed) const {
  net::co_spawn(impl_->service->workers[0].ioc, open_engine(impl_->service->state, cortex),
                [failed = std::move(failed)](const std::exception_ptr& ended, const Opened& opened) {
                  if (ended) failed("the opening ended abnormally");
                  else if (!opened) failed(opened.error());
                });
}

std::optional<Activity::Clock::duration> idle_for(const RunningHost& host) {
  return idle_for(*host.activity());
}

ConnectionLimits default_connection_limits() {
  ConnectionLimits limits;
  rlimit descriptors{};
  if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur != RLIM_INFINITY)
    limits.most = std::min<std::size_t>(limits.most, descriptors.rlim_cur / 2);
  return limits;
}

std::expected<RunningHost, std::string> start(const std::optional<fs::path>& folder, EngineOpener opener,
                                              std::optional<std::string> by, ConnectionLimits limits) {
  auto service = std::make_shared<Service>();
  service->limits = limits;
  beast::error_code ec;
  tcp::endpoint local(net::ip::address_v4::loopback(), 0);
  service->acceptor.open(local.protocol(), ec);
  if (!ec) service->acceptor.bind(local, ec);
  if (!ec) service->acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected("binding the MCP server to 127.0.0.1: " + ec.message());
  auto port = service->acceptor.local_endpoint(ec).port();
  if (ec) return std::unexpected(ec.message());

  auto impl = std::make_unique<RunningHost::Impl>();
  impl->endpoint = Endpoint{"http://127.0.0.1:" + std::to_string(port) + "/mcp", make_token(),
                            static_cast<std::uint32_t>(::getpid()), std::move(by),
                            std::string(kProgramVersion)};
  impl->activity = std::make_shared<Activity>();

  auto state = std::make_shared<HostState>();
  state->auth = "Bearer " + impl->endpoint.token;
  state->opener = std::move(opener);
  state->shutdown = impl->shutdown;
  state->activity = impl->activity;
  state->blocking = &service->pool;
  service->state = std::move(state);
  service->token = impl->endpoint.token;
  if (folder) service->endpoint_file = *folder / "server.json";
  impl->service = service;

  std::promise<void> ready;
  auto started = ready.get_future();
  std::promise<void> finished;
  impl->done = finished.get_future();
  try {
    impl->thread = std::thread([service, ready = std::move(ready), finished = std::move(finished)]() mutable {
      service->run(std::move(ready));
      finished.set_value();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  started.wait();

  if (folder) {
    if (auto written = write_endpoint(impl->endpoint, *folder); !written) {
      // Nothing announced this host: stop it rather than leave a service nobody can find.
      return std::unexpected(written.error().text());
    }
    impl->endpoint_file = *folder / "server.json";
  }
  return RunningHost(std::move(impl));
}

}  // namespace qv::host
