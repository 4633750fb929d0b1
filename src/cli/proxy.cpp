#include "cli/proxy.h"

#include <variant>

#include "agents/tools/memory_server.h"
#include "agents/tools/tool_table.h"
#include "cli/serve.h"

namespace qv::proxy {

// The in-process backend: the engine and the memory tools served on it.
struct ProxyServer::Local {
  daemon::LocalEngine engine;
  std::shared_ptr<const mcp::ToolServer> tools;
};

struct ProxyServer::State {
  std::uint64_t generation = 0;
  std::variant<HostSession, std::shared_ptr<Local>> backend;
};

namespace {

mcp::RpcError internal_error(std::string message) {
  return {mcp::rpc_code::kInternalError, std::move(message), std::nullopt};
}

// The answer to a write whose exchange broke after it was sent: the host may have run it, so an
// agent that simply tries again could save it twice.
mcp::RpcError maybe_saved(const mcp::ClientFailure& failure, const std::string& tool) {
  return internal_error(failure.error.message + ": the shared server went away during this call, so " + tool +
                        " may have saved its write; check with list_recent, search_memory or get_note before calling " +
                        tool + " again");
}

}  // namespace

ProxyServer::ProxyServer(ProxyContext context, HostSession host)
    : context_(std::move(context)), state_(std::make_unique<State>(State{0, std::move(host)})) {}

ProxyServer::ProxyServer(ProxyContext context, daemon::LocalEngine engine)
    : context_(std::move(context)), state_(std::make_unique<State>(State{0, make_local(std::move(engine))})) {}

std::shared_ptr<ProxyServer::Local> ProxyServer::make_local(daemon::LocalEngine engine) const {
  auto memory = std::make_shared<const server::MemoryServer>(
      server::MemoryServer{Actor::agent(context_.agent), engine.cortex, context_.presence});
  return std::make_shared<Local>(Local{std::move(engine), server::tool_server(std::move(memory))});
}

ProxyServer::~ProxyServer() = default;

void ProxyServer::print_serving_locked() const {
  const bool host = std::holds_alternative<HostSession>(state_->backend);
  main::print_serving(context_.presence, host ? main::Backend::Host : main::Backend::Local, context_.cortex,
                      context_.agent);
}

void ProxyServer::print_serving() const {
  std::lock_guard lock(mutex_);
  print_serving_locked();
}

std::uint64_t ProxyServer::generation() const {
  std::lock_guard lock(mutex_);
  return state_->generation;
}

bool ProxyServer::serves_in_process() const {
  std::lock_guard lock(mutex_);
  return std::holds_alternative<std::shared_ptr<Local>>(state_->backend);
}

mcp::ServerIdentity ProxyServer::identity() const { return server::server_info(); }

mcp::Value ProxyServer::list_tools() const {
  auto listed = list_tools_request(mcp::Value());
  if (!listed || !listed->contains("tools")) return mcp::Value::array();
  return (*listed)["tools"];
}

std::expected<mcp::Value, mcp::RpcError> ProxyServer::call_tool(const std::string& name,
                                                                const mcp::Value& arguments) const {
  return call_tool_request(name, arguments, mcp::Value{{"name", name}, {"arguments", arguments}});
}

std::expected<void, mcp::RpcError> ProxyServer::lazy_connect() const {
  std::variant<HostSession, std::shared_ptr<Local>> next;
  if (auto host = start_or_join_host(context_.cortex, context_.agent, context_.data_dir, context_.program)) {
    next = std::move(host);
  } else {
    auto engine = open_local_engine(context_.cortex, context_.agent, context_.embedder, context_.presence);
    if (!engine) {
      std::string message = engine.error().message;
      for (const auto& cause : engine.error().causes) message += ": " + cause;
      return std::unexpected(internal_error(std::move(message)));
    }
    next = make_local(std::move(*engine));
  }
  state_->backend = std::move(next);  // the old session or engine is dropped here
  ++state_->generation;
  print_serving_locked();
  return {};
}

std::expected<mcp::Value, mcp::RpcError> ProxyServer::call_in_place(std::unique_lock<std::mutex>& lock,
                                                                    const mcp::Value& params, const std::string& name,
                                                                    const mcp::Value& arguments) const {
  // The backend is held by this copy while the call runs, even if another call replaces it.
  const auto backend = state_->backend;
  lock.unlock();
  if (auto* local = std::get_if<std::shared_ptr<Local>>(&backend)) return (*local)->tools->call_tool(name, arguments);
  auto called = std::get<HostSession>(backend)->request("tools/call", params, mcp::ResultForm::verbatim);
  if (!called) return std::unexpected(std::move(called.error().error));
  return std::move(*called);
}

std::expected<mcp::Value, mcp::RpcError> ProxyServer::call_tool_request(const std::string& name,
                                                                        const mcp::Value& arguments,
                                                                        const mcp::Value& params) const {
  std::unique_lock lock(mutex_);
  // In-process, the tools stamp the presence themselves.
  if (std::holds_alternative<std::shared_ptr<Local>>(state_->backend)) return call_in_place(lock, params, name, arguments);
  HostSession host = std::get<HostSession>(state_->backend);
  const std::uint64_t generation = state_->generation;
  lock.unlock();
  // Refused here as in-process, with the same tool error, rather than by the host's HTTP limit.
  if (auto refused = server::arguments_too_large(arguments)) return refused->to_json();

  if (context_.presence) context_.presence->note_call();
  // The result reaches the client as the host wrote it: a search's answer is checked, not read
  // into values and written again.
  auto called = host->request("tools/call", params, mcp::ResultForm::verbatim);
  if (called) return std::move(*called);
  if (!called.error().transport()) return std::unexpected(std::move(called.error().error));

  lock.lock();
  // Calls that failed on the same session replace it once: the first to come here does.
  std::expected<void, mcp::RpcError> connected;
  if (state_->generation == generation) connected = lazy_connect();
  // A call that may have reached the host is sent again only when running it twice is harmless.
  // Its agent hears that the write may have been saved whether or not a new backend could be
  // had; a failure to get one is told by the next call, which tries again.
  if (!called.error().unsent() && !server::reads_only(name)) return std::unexpected(maybe_saved(called.error(), name));
  if (!connected) return std::unexpected(std::move(connected.error()));
  return call_in_place(lock, params, name, arguments);
}

std::expected<mcp::Value, mcp::RpcError> ProxyServer::list_tools_request(const mcp::Value& params) const {
  std::lock_guard lock(mutex_);
  if (auto* local = std::get_if<std::shared_ptr<Local>>(&state_->backend)) {
    return (*local)->tools->list_tools_request(params);
  }
  auto listed = std::get<HostSession>(state_->backend)->request("tools/list", params);
  if (listed) return std::move(*listed);
  if (!listed.error().transport()) return std::unexpected(std::move(listed.error().error));
  if (auto connected = lazy_connect(); !connected) return std::unexpected(std::move(connected.error()));
  if (auto* local = std::get_if<std::shared_ptr<Local>>(&state_->backend)) {
    return (*local)->tools->list_tools_request(params);
  }
  auto again = std::get<HostSession>(state_->backend)->request("tools/list", params);
  if (!again) return std::unexpected(std::move(again.error().error));
  return std::move(*again);
}

}  // namespace qv::proxy
