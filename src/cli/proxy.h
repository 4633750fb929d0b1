// The MCP server that `mcp serve` runs over standard input and output while agents are on. It
// answers `initialize` and the protocol's housekeeping itself and serves `tools/list` and
// `tools/call` through its backend: the session to the shared host, whose results and error
// replies pass through unchanged, or the in-process engine. When the host's transport fails it
// joins or starts a host again once per request, else opens the in-process engine, which is then
// final, and prints the serving line again.
//
// A call is sent again after a transport failure only when it provably never reached the host
// or its tool only reads: a write the host may already have run would otherwise run twice. The
// harness then gets -32603 with the transport's error ("Transport closed: …"), saying that the
// write may have been saved and how to check before writing it again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "cli/engine.h"
#include "cli/join_host.h"
#include "mcp/server.h"

namespace qv::embed {
class Embedder;
}

namespace qv::proxy {

// What the proxy needs to replace its backend, fixed for the session.
struct ProxyContext {
  std::string cortex;  // the cortex folder, in the display form the serve command resolved
  std::string agent;
  std::optional<std::filesystem::path> data_dir;  // where server.json and host.log live
  std::optional<std::filesystem::path> program;   // this program, started as the host
  std::shared_ptr<presence::PresenceGuard> presence;
  std::shared_ptr<embed::Embedder> embedder;  // handed to every in-process engine
};

class ProxyServer final : public mcp::ToolServer {
 public:
  // Serving through the host session, or in-process on the engine; generation 0.
  ProxyServer(ProxyContext context, HostSession host);
  ProxyServer(ProxyContext context, daemon::LocalEngine engine);
  ~ProxyServer() override;

  // Prints the serving line for the backend in place (and brings the presence's `via` in step),
  // under the lock, so the line always names the backend the next request uses.
  void print_serving() const;

  mcp::ServerIdentity identity() const override;
  mcp::Value list_tools() const override;
  std::expected<mcp::Value, mcp::RpcError> call_tool(const std::string& name,
                                                     const mcp::Value& arguments) const override;
  std::expected<mcp::Value, mcp::RpcError> list_tools_request(const mcp::Value& params) const override;
  std::expected<mcp::Value, mcp::RpcError> call_tool_request(const std::string& name, const mcp::Value& arguments,
                                                             const mcp::Value& params) const override;

  // How many times the backend was replaced, and whether it is the in-process engine now.
  std::uint64_t generation() const;
  bool serves_in_process() const;

 private:
  struct Local;
  struct State;
  // Joins or starts a host, else opens the in-process engine, and makes it the backend; the
  // caller holds the lock. Errors: -32603 with the engine's error and its causes.
  std::expected<void, mcp::RpcError> lazy_connect() const;
  // Serves a call on the current backend, once. The caller holds `lock`, which is released
  // before the call runs, so calls of one session run side by side in-process too.
  std::expected<mcp::Value, mcp::RpcError> call_in_place(std::unique_lock<std::mutex>& lock, const mcp::Value& params,
                                                         const std::string& name, const mcp::Value& arguments) const;
  void print_serving_locked() const;
  // The memory tools on the engine, acting as the session's agent.
  std::shared_ptr<Local> make_local(daemon::LocalEngine engine) const;

  ProxyContext context_;
  mutable std::mutex mutex_;
  std::unique_ptr<State> state_;
};

}  // namespace qv::proxy
