#include "agents/host/router.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "agents/host/percent.h"
#include "agents/host/token.h"
#include "base/ascii.h"
#include "mcp/json_writer.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;

constexpr std::string_view kWhichCortex = "which cortex? (x-quillvane-cortex)";

bool visible_ascii(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 32 && u <= 126))) return false;
  }
  return true;
}

// Runs `f` on a blocking thread and waits for it without holding the connection's thread. An
// exception that escapes the job is its abnormal end, reported with its description.
template <typename F>
net::awaitable<std::expected<std::invoke_result_t<F>, std::string>> blocking(HostState& state, F f) {
  using R = std::invoke_result_t<F>;
  try {
    // Named, not temporary: g++ 12 destroys temporaries of a co_await expression twice. The
    // claim lives as long as the job, run or dropped.
    auto job = [f = std::move(f), claim = state.blocking->claim()]() mutable -> net::awaitable<R> { co_return f(); };
    R r = co_await net::co_spawn(state.blocking->executor(), std::move(job), net::use_awaitable);
    co_return r;
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  } catch (...) {
    co_return std::unexpected(std::string("the job ended abnormally"));
  }
}

// The table key of a cortex path: canonical (links and dots resolved as far as the path
// exists), without a trailing separator.
fs::path cortex_key(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  if (ec) p = fs::path(path).lexically_normal();
  if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
  return p;
}

// The key of the cortex `path` in the engine and channel tables, made on a blocking thread; the
// path as given when that fails.
net::awaitable<fs::path> canonical_key(HostState& state, const std::string& path) {
  auto canonical = [path] { return cortex_key(path); };
  auto key = co_await blocking(state, std::move(canonical));
  co_return key ? *key : fs::path(path);
}

// Origins of pages served from this machine. Anything else (another site, "null") is a page
// that must not drive the host, whatever token it may have got hold of.
bool loopback_origin(std::string_view origin) {
  if (origin.starts_with("http://")) {
    origin.remove_prefix(7);
  } else if (origin.starts_with("https://")) {
    origin.remove_prefix(8);
  } else {
    return false;
  }
  std::string_view rest;
  if (origin.starts_with("[::1]")) {
    rest = origin.substr(5);
  } else {
    std::string_view host = origin.substr(0, origin.find(':'));
    if (host != "127.0.0.1" && host != "localhost") return false;
    rest = origin.substr(host.size());
  }
  if (rest.empty()) return true;
  if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
  return rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

// Only pages and programs that address this machine by a loopback name may talk to the host: a
// foreign Host name is how a DNS-rebinding page would reach it.
bool allowed_host(std::optional<std::string_view> host) {
  if (!host) return false;
  std::string_view h = *host;
  if (h.starts_with('[')) {
    auto end = h.find(']');
    if (end == std::string_view::npos) return false;
    std::string_view rest = h.substr(end + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    h = h.substr(1, end - 1);
  } else if (auto colon = h.find(':'); colon != std::string_view::npos) {
    h = h.substr(0, colon);
  }
  return ascii::iequals(h, "localhost") || h == "127.0.0.1" || h == "::1";
}

// The MCP services are keyed by the cortex text as the header gave it, so a request of a known
// session reaches its service with one lookup and nothing else: canonicalising the path touches
// the file system, which is done on a blocking thread, and two hand-overs between threads cost
// more than the rest of the routing. The canonical form is made only to open the engine when a
// text is seen for the first time; two spellings of one folder share that engine.
net::awaitable<Response> serve_mcp(std::shared_ptr<HostState> state, const std::string& cortex,
                                   Request& request) {
  std::string agent = client_name(request).value_or("agent");
  std::shared_ptr<McpService> service;
  {
    std::lock_guard lock(state->mcp_mutex);
    if (auto it = state->mcp_services.find({cortex, agent}); it != state->mcp_services.end()) service = it->second;
  }
  if (!service) {
    fs::path key = co_await canonical_key(*state, cortex);
    auto opened = co_await engine_for(state, key);
    if (!opened) co_return text_response(503, opened.error());
    auto made = (*opened)->mcp_service(agent, state->shutdown.child());
    std::lock_guard lock(state->mcp_mutex);
    service = state->mcp_services.try_emplace({cortex, agent}, std::move(made)).first->second;
  }
  co_return co_await service->handle(request);
}

net::awaitable<Response> serve_api(std::shared_ptr<HostState> state, const fs::path& key,
                                   std::string_view path, Request& request) {
  if (path == "/api/events") {
    if (request.method() != "GET") co_return text_response(405, "GET only");
    // Subscribed before the engine opens: the end of a first sync it starts is heard even when
    // the sync is done before the stream would otherwise have subscribed.
    auto strand = co_await net::this_coro::executor;
    Response stream = events_response(change_channel(*state, key), state->shutdown, strand);
    if (auto opened = co_await engine_for(state, key); !opened) {
      co_return error_response({ApiErrorKind::unavailable, opened.error()});
    }
    co_return stream;
  }
  auto opened = co_await engine_for(state, key);
  if (!opened) co_return error_response({ApiErrorKind::unavailable, opened.error()});
  std::shared_ptr<Engine> engine = *opened;

  if (request.method() != "POST") co_return text_response(405, "POST only");

  std::optional<std::string> file_name;
  if (auto raw = request.header("x-file-name"); raw && visible_ascii(*raw)) file_name = percent_decode(*raw);

  auto body = co_await request.read_body();
  if (!body) co_return error_response({ApiErrorKind::invalid, body.error()});

  auto failed = [](const std::string& why) { return error_response({ApiErrorKind::failed, why}); };
  if (path == "/api") {
    auto run = [engine, b = std::move(*body)] { return engine->call(b); };
    auto job = co_await blocking(*state, std::move(run));
    if (!job) co_return failed(job.error());
    if (!*job) co_return error_response(job->error());
    co_return json_response(200, **job);
  }
  if (path == "/api/assets/read") {
    auto run = [engine, b = std::move(*body)] { return engine->read_asset(b); };
    auto job = co_await blocking(*state, std::move(run));
    if (!job) co_return failed(job.error());
    if (!*job) co_return error_response(job->error());
    Response r;
    r.body = std::move(**job);  // raw bytes, no content type
    co_return r;
  }
  if (path == "/api/assets/import") {
    if (!file_name) co_return error_response({ApiErrorKind::invalid, "missing x-file-name header"});
    auto run = [engine, name = *file_name, b = std::move(*body)] { return engine->import_asset(name, b); };
    auto job = co_await blocking(*state, std::move(run));
    if (!job) co_return failed(job.error());
    if (!*job) co_return error_response(job->error());
    co_return json_response(200, json::Value(**job));
  }
  co_return text_response(404, "not found");
}

}  // namespace

std::string_view target_path(std::string_view target) {
  if (auto scheme = target.find("://"); !target.starts_with('/') && scheme != std::string_view::npos) {
    target.remove_prefix(scheme + 3);
    auto slash = target.find('/');
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash);
  }
  return target.substr(0, target.find('?'));
}

Response text_response(unsigned status, std::string text) { return {status, {}, std::move(text), nullptr}; }

Response json_response(unsigned status, const json::Value& value) {
  return {status, {{"content-type", "application/json"}}, json::write_compact(value), nullptr};
}

Response error_response(const ApiError& error) {
  return {http_status(error.kind), {{"content-type", "application/json"}}, to_json(error), nullptr};
}

std::optional<std::string> client_name(const Request& request) {
  auto value = request.header("x-quillvane-client");
  if (!value || !visible_ascii(*value)) return std::nullopt;
  return std::string(*value);
}

std::shared_ptr<ChangeChannel> change_channel(HostState& state, const fs::path& cortex) {
  std::lock_guard lock(state.channels_mutex);
  auto& channel = state.channels[cortex];
  if (!channel) channel = std::make_shared<ChangeChannel>();
  return channel;
}

net::awaitable<Opened> engine_for(std::shared_ptr<HostState> state, const fs::path& cortex) {
  std::shared_ptr<Engine> ready;
  std::shared_future<Opened> pending;
  auto promise = std::make_shared<std::promise<Opened>>();
  bool mine = false;
  {
    std::lock_guard lock(state->engines_mutex);
    auto [it, fresh] = state->engines.try_emplace(cortex);
    if (fresh) {
      it->second.opening = promise->get_future().share();
      mine = true;
    } else if (it->second.engine) {
      ready = it->second.engine;
    } else {
      pending = it->second.opening;
    }
  }
  if (ready) co_return ready;
  if (mine) {
    ChangePublisher publisher = publisher_for(change_channel(*state, cortex));
    // The job itself settles the table and the promise, so waiters are released even when this
    // request goes away meanwhile.
    auto open = [state, cortex, publisher, promise] {
      Opened opened;
      try {
        opened = state->opener(cortex, publisher);
      } catch (const std::exception& e) {
        opened = std::unexpected(std::string(e.what()));
      }
      {
        std::lock_guard lock(state->engines_mutex);
        if (opened) {
          state->engines[cortex] = {*opened, {}};
        } else {
          state->engines.erase(cortex);
        }
      }
      promise->set_value(opened);
      return opened;
    };
    auto job = co_await blocking(*state, std::move(open));
    if (!job) co_return std::unexpected(job.error());
    co_return *job;
  }
  // Another request is opening this cortex: wait for its result without blocking the thread.
  auto executor = co_await net::this_coro::executor;
  net::steady_timer timer(executor);
  while (pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(net::use_awaitable);
  }
  co_return pending.get();
}

net::awaitable<Opened> open_engine(std::shared_ptr<HostState> state, std::string path) {
  fs::path key = co_await canonical_key(*state, path);
  // Named, as every co_await result here (see blocking).
  auto opened = co_await engine_for(state, key);
  co_return opened;
}

net::awaitable<Response> route_request(std::shared_ptr<HostState> state, Request& request) {
  std::string_view path = target_path(request.target());
  bool mcp = path == "/mcp";
  bool api = path == "/api" || (path.size() > 4 && path.starts_with("/api/"));
  if (!mcp && !api) co_return text_response(404, "not found");

  if (auto origin = request.header("origin"); origin && !loopback_origin(*origin)) {
    co_return text_response(403, "origin not allowed");
  }
  if (!allowed_host(request.header("host"))) co_return text_response(403, "Forbidden: Host header is not allowed");
  auto auth = request.header("authorization");
  if (!auth || !visible_ascii(*auth) || !token_matches(state->auth, *auth)) {
    co_return text_response(401, "unauthorized");
  }
  std::optional<std::string> cortex;
  if (auto raw = request.header("x-quillvane-cortex"); raw && visible_ascii(*raw)) cortex = percent_decode(*raw);
  // Only an absolute path names a cortex: an empty or relative one would depend on the host's
  // working folder, and a NUL would cut the path short in the system's calls.
  if (!cortex || !cortex->starts_with('/') || cortex->find('\0') != std::string::npos) {
    co_return text_response(400, std::string(kWhichCortex));
  }
  if (mcp) co_return co_await serve_mcp(state, *cortex, request);
  fs::path key = co_await canonical_key(*state, *cortex);
  co_return co_await serve_api(state, key, path, request);
}

}  // namespace qv::host
