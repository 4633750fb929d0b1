#include "cli/join_host.h"

#include <exception>
#include <future>
#include <system_error>
#include <thread>

#include <fmt/core.h>

#include "agents/host/client.h"
#include "agents/host/endpoint.h"
#include "agents/host/percent.h"
#include "base/notice.h"
#include "mcp/http_client.h"

namespace qv::proxy {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kStartWait = std::chrono::seconds(5);
// How often a host being started (or replaced) is looked for. It names itself in server.json
// a tenth of a second or so after its start, and a session's initialize waits for it: a longer
// pause here would be added to that wait, while each look costs a small file read.
constexpr auto kPoll = std::chrono::milliseconds(10);

// The endpoint of a host that runs, as server.json names it now.
std::optional<host::Endpoint> running_host(const fs::path& data_dir) {
  auto endpoint = host::read_endpoint(data_dir);
  if (!endpoint || !host::alive(*endpoint)) return std::nullopt;
  return endpoint;
}

// The host takes a client name only when it is visible ASCII and tabs, and reads any other as
// "agent"; sending "agent" for those is the same to the host, and keeps a line break in a name
// from forging headers of its own.
std::string client_header(const std::string& agent) {
  for (unsigned char c : agent)
    if ((c < 0x20 && c != '\t') || c > 0x7E) return "agent";
  return agent;
}

bool names_older_host(const fs::path& data_dir) {
  auto endpoint = running_host(data_dir);
  return endpoint && host::is_older(*endpoint, host::kProgramVersion);
}

}  // namespace

HostSession connect_host(std::chrono::milliseconds limit, const std::string& cortex, const std::string& agent,
                         const std::optional<fs::path>& data_dir) {
  if (!data_dir) return nullptr;
  auto endpoint = host::read_endpoint(*data_dir);
  // The token goes nowhere but to the loopback address.
  if (!endpoint || !host::endpoint_port(*endpoint)) return nullptr;
  if (!host::alive(*endpoint)) {
    qv::notice("the host didn't answer (no host runs at " + endpoint->url + "); serving here");
    return nullptr;
  }
  mcp::ClientOptions options;
  options.url = endpoint->url;
  options.headers = {{"authorization", "Bearer " + endpoint->token},
                     {"x-quillvane-cortex", host::percent_encode(cortex)},
                     {"x-quillvane-client", client_header(agent)}};
  auto session = mcp::ClientSession::open(std::move(options), limit);
  if (session) return std::move(*session);
  if (session.error().kind == mcp::ClientFailure::Kind::timeout) {
    qv::notice("the host timed out; serving here");
  } else {
    qv::notice("the host didn't answer (" + session.error().error.message + "); serving here");
  }
  return nullptr;
}

HostSession start_or_join_host(const std::string& cortex, const std::string& agent,
                               const std::optional<fs::path>& data_dir, const std::optional<fs::path>& program) {
  // An older host is replaced first; should it stay in server.json all the same, it is joined.
  if (data_dir && program && names_older_host(*data_dir) && host::spawn_host(*program, *data_dir, cortex)) {
    const auto deadline = Clock::now() + kStartWait;
    while (names_older_host(*data_dir) && Clock::now() < deadline) std::this_thread::sleep_for(kPoll);
    if (!names_older_host(*data_dir)) return connect_host(kStartedLimit, cortex, agent, data_dir);
  }

  const auto tried = data_dir ? host::read_endpoint(*data_dir) : std::nullopt;
  if (auto session = connect_host(kJoinLimit, cortex, agent, data_dir)) return session;

  if (!data_dir || !program) return nullptr;
  if (auto endpoint = running_host(*data_dir); endpoint && !host::is_older(*endpoint, host::kProgramVersion)) {
    // Another session that found the same host gone may have started one since: that one is
    // joined, as if this session had started it.
    if (endpoint != tried) return connect_host(kStartedLimit, cortex, agent, data_dir);
    return nullptr;  // a current host runs but would not take the session: the notice said why
  }
  if (auto started = host::spawn_host(*program, *data_dir, cortex); !started) {
    qv::notice("couldn't start the shared server (" + started.error() + "); serving here");
    return nullptr;
  }
  // The session speaks HTTP to the host: its client library loads while the host starts, rather
  // than after it answered. Only once the host's process is made, as a thread alive across a fork
  // is one the child never joins. Joined on the way out, as the session is made.
  std::future<void> prepared;
  try {
    prepared = std::async(std::launch::async, http::prepare);
  } catch (const std::system_error&) {
    // No thread to spare: the first call loads it, as it would have.
  }
  const auto deadline = Clock::now() + kStartWait;
  for (;;) {
    if (running_host(*data_dir)) return connect_host(kStartedLimit, cortex, agent, data_dir);
    if (Clock::now() >= deadline) {
      qv::notice("the shared server didn't start; serving here");
      return nullptr;
    }
    std::this_thread::sleep_for(kPoll);
  }
}

std::expected<daemon::LocalEngine, cli::Failure> open_local_engine(const fs::path& cortex, const std::string& agent,
                                                                   std::shared_ptr<embed::Embedder> embedder,
                                                                   std::shared_ptr<presence::PresenceGuard> presence) {
  // Opening syncs the whole cortex: it runs on a worker of its own, so a failure of that
  // thread comes back as an error instead of ending the session.
  try {
    return std::async(std::launch::async, [&]() -> std::expected<daemon::LocalEngine, cli::Failure> {
             try {
               return daemon::open_local(cortex, agent, std::move(presence), std::move(embedder));
             } catch (const std::exception& e) {
               return cli::failure(fmt::format("opening cortex {}", cortex.string()), {e.what()});
             }
           }).get();
  } catch (const std::exception& e) {
    return cli::failure(fmt::format("opening cortex {}", cortex.string()), {e.what()});
  }
}

}  // namespace qv::proxy
