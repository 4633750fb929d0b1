// The serve command over standard input and output: through the shared host when one can be
// joined or started, otherwise in-process.
#include "cli/serve.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "agents/presence.h"
#include "agents/tools/memory_server.h"
#include "cli/agent_cortex.h"
#include "cli/command_tree.h"
#include "cli/engine.h"
#include "cli/join_host.h"
#include "base/notice.h"
#include "cli/proxy.h"
#include "core/embed/embedder.h"
#include "core/folders.h"
#include "core/note/path_text.h"
#include "mcp/server.h"
#include "mcp/stdio_transport.h"

namespace qv::main {
namespace fs = std::filesystem;

namespace {

// How long calls still running may keep a session whose client closed its input.
constexpr auto kLeaveGrace = std::chrono::milliseconds(500);
// The longest line a session reads whole: four times a tool call's argument limit, so that a call
// carrying too much still gets the tool's own refusal naming that limit (its JSON text may be
// written less compactly than the limit counts it), while a longer line costs no more memory.
constexpr std::size_t kLineLimit = 4 * server::kArgumentsLimit;

// Serves `session` on standard input and output until the client closes its input. A client
// that leaves before initializing ends the command with an error.
cli::Outcome serve_session(mcp::Session& session, const std::shared_ptr<presence::PresenceGuard>& presence = nullptr) {
  const bool finished = mcp::serve_stdio(session, STDIN_FILENO, STDOUT_FILENO, kLeaveGrace, kLineLimit);
  cli::Outcome outcome;
  if (!session.peer()) outcome = cli::failure("connection closed: initialize request");
  if (!finished) {
    // Calls still running hold the session, maybe the engine and its index lock, and nobody
    // waits for their answers: the process ends without them, its presence file deleted first.
    // The index and the note files stay sound (every write is atomic).
    if (presence) presence->end();
    cli::exit_now(outcome);
  }
  return outcome;
}

std::string client_info_text(const mcp::PeerInfo& peer) { return peer.client_name + " " + peer.client_version; }

// Puts the client's name and version into the presence file as soon as the client has
// initialized, while the session goes on serving.
class ClientInfoRecorder {
 public:
  ClientInfoRecorder(const mcp::Session& session, std::shared_ptr<presence::PresenceGuard> presence)
      : session_(session), presence_(std::move(presence)) {
    if (presence_) thread_ = std::thread([this] { watch(); });
  }
  ~ClientInfoRecorder() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopping_; })) {
      if (auto peer = session_.peer()) {
        presence_->set_client_info(client_info_text(*peer), /*force=*/true);
        return;
      }
    }
  }

  const mcp::Session& session_;
  std::shared_ptr<presence::PresenceGuard> presence_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// The running program, which a new host is started from; none when it cannot be found.
std::optional<fs::path> this_program() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
}

std::string display_text(const fs::path& cortex) {
  auto shown = core::display_path(cortex);
  return core::path_text(shown ? *shown : cortex);
}

}  // namespace

std::shared_ptr<presence::PresenceGuard> announce(const std::string& agent, const std::string& cortex_text) {
  auto run = core::run_dir();
  if (!run) return nullptr;
  auto guard = presence::announce(*run, presence::Presence::create(agent, cortex_text, args::kVersion));
  if (!guard) {
    qv::notice("couldn't announce this server: " + guard.error().message());
    return nullptr;
  }
  return std::move(*guard);
}

void print_serving(const std::shared_ptr<presence::PresenceGuard>& presence, Backend backend,
                   const std::string& cortex_text, const std::string& agent) {
  if (presence) presence->set_via(backend == Backend::Host ? std::optional<std::string>("app") : std::nullopt);
  qv::notice("serving " + cortex_text + " as agent:" + agent + (backend == Backend::Host ? " through the shared server" : ""));
}

cli::Outcome serve(const args::ServeArgs& args) {
  auto resolved = cli::agent_cortex(args.cortex);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  if (std::holds_alternative<cli::AgentsOff>(*resolved)) {
    qv::notice("agents are off (turn them on in Quillvane or with quillvane agents on); serving no tools");
    mcp::Session session(server::tool_server(server::OffServer{}));
    return serve_session(session);
  }
  const fs::path& cortex = std::get<fs::path>(*resolved);
  // Before anything names the cortex as text: the shared host and the serving line would name
  // another folder.
  if (auto usable = core::check_cortex_path(cortex); !usable) return cli::failure(usable.error().message());
  const std::string cortex_text = display_text(cortex);
  auto presence = announce(args.agent, cortex_text);

  proxy::ProxyContext context{cortex_text, args.agent, core::data_dir(), this_program(), presence,
                              embed::embedder_from_env()};
  std::shared_ptr<proxy::ProxyServer> server;
  if (auto host = proxy::start_or_join_host(context.cortex, context.agent, context.data_dir, context.program)) {
    server = std::make_shared<proxy::ProxyServer>(std::move(context), std::move(host));
  } else {
    auto engine = proxy::open_local_engine(cortex, args.agent, context.embedder, presence);
    if (!engine) return std::unexpected(std::move(engine.error()));
    server = std::make_shared<proxy::ProxyServer>(std::move(context), std::move(*engine));
  }
  server->print_serving();

  mcp::Session session(server);
  ClientInfoRecorder recorder(session, presence);
  return serve_session(session, presence);
}

}  // namespace qv::main
