#include "agents/host/server.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <future>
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
#include <fmt/format.h>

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
  bool body_asked() const { return body_asked_; }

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

void append_chunk(std::string& out, std::string_view chunk) {
  if (chunk.empty()) return;  // an empty chunk would end the body
  out += fmt::format("{:x}\r\n", chunk.size());
  out += chunk;
  out += "\r\n";
}

constexpr std::string_view kLastChunk = "0\r\n\r\n";

// Sends a streamed body chunk by chunk. Whatever the body has ready leaves in one write with the
// head or the chunk before it, the end of the body included: an answer that is complete when its
// stream is read costs one write, and the client one wake-up, instead of one per piece. While it
// streams, a wait on the socket notices a client that hung up, so an idle stream does not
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
    if (ended) out += kLastChunk;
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

// One task per connection: requests one after another (keep-alive), each counted in flight from
// its head until its response has been sent or dropped.
net::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<HostState> state) {
  // An answer leaves in several small writes (head, then chunks). With Nagle's rule on, every
  // write after the first waits for the client's delayed acknowledgement: about 40 ms per
  // request on a keep-alive connection.
  beast::error_code no_delay_error;
  socket.set_option(tcp::no_delay(true), no_delay_error);  // a refusal only costs speed
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    Parser parser;
    parser.body_limit(kBodyLimit);
    if (auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, kUse); ec) co_return;
    InFlightGuard guard = begin_request(state->activity);
    BeastRequest request(parser, stream, buffer);
    Response response = co_await route_request(state, request);
    bool keep = parser.get().keep_alive();
    // A client waiting for "100 Continue" sends no body once it has its answer: the connection
    // cannot be reused safely.
    if (!parser.is_done() && !request.body_asked() && request.expects_continue()) keep = false;
    bool head_only = parser.get().method() == http::verb::head;
    if (!co_await send(stream, response, parser.get().version(), keep, head_only)) co_return;
    if (!keep) {
      beast::error_code ignored;
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
    // A refusal leaves the body unread: skip it so the next request starts where it should.
    if (!parser.is_done()) {
      if (auto [ec, n] = co_await http::async_read(stream, buffer, parser, kUse); ec) co_return;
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
        auto serve = [](tcp::socket s, std::shared_ptr<HostState> st, Worker& w) -> net::awaitable<void> {
          Served counted(w);
          co_await serve_connection(std::move(s), std::move(st));
        };
        net::co_spawn(worker.ioc, serve(std::move(served), state, worker), net::detached);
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

std::optional<Activity::Clock::duration> idle_for(const RunningHost& host) {
  return idle_for(*host.activity());
}

std::expected<RunningHost, std::string> start(const std::optional<fs::path>& folder, EngineOpener opener,
                                              std::optional<std::string> by) {
  auto service = std::make_shared<Service>();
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
