// An `mcp serve` process driven over its standard streams.
#include "e2e/support/serve_session.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/process.h"

namespace qv::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as waiting for ever.
int millis_until(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

std::optional<ServeSession> ServeSession::start(const std::string& program, const std::vector<std::string>& args,
                                                const std::map<std::string, std::optional<std::string>>& env,
                                                const std::filesystem::path& err_file) {
  // A server that dies while we write to it must fail the write, not end this process.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  // Each pair gets its owners straight away, so the early returns below close whatever is already
  // open.
  platform::UniqueFd in_read(in[0]), in_write(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  platform::UniqueFd out_read(out[0]), out_write(out[1]);
  platform::UniqueFd err(::open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!err) return std::nullopt;

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> arg_pointers;
  // These pointers refer into the strings of argv, which must stay unchanged until the spawn.
  for (auto& a : argv) arg_pointers.push_back(a.data());
  arg_pointers.push_back(nullptr);

  std::vector<std::string> entries = platform::environment_with(env);
  std::vector<char*> env_pointers;
  for (auto& e : entries) env_pointers.push_back(e.data());
  env_pointers.push_back(nullptr);

  // Spawned, not forked: a copy of a benchmark's large memory would be timed as the server's start.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The originals are close-on-exec, so the server keeps only the copies at 0, 1 and 2.
  posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err.get(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none, broken_pipe;
  sigemptyset(&none);
  // An empty mask, so that signals blocked in the calling thread are not blocked in the server.
  posix_spawnattr_setsigmask(&attr, &none);
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  // An ignored signal stays ignored across exec. Without this the server would inherit the SIG_IGN
  // set above and run under other conditions than usual.
  posix_spawnattr_setsigdefault(&attr, &broken_pipe);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, arg_pointers[0], &actions, &attr, arg_pointers.data(), env_pointers.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so anything but 0 means no process was started.
  if (spawned != 0) return std::nullopt;
  // The server's ends of the pipes close here with their owners. If this process kept out_write,
  // reading would never reach end of file after the server exits.
  return ServeSession(pid, std::move(in_write), std::move(out_read));
}

// The moved-from session is left with pid -1, so its destructor does not kill the process that now
// belongs to the new one.
ServeSession::ServeSession(ServeSession&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      pending_(std::move(other.pending_)),
      next_id_(other.next_id_) {}

ServeSession::~ServeSession() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// dump() without an indent gives a single line and escapes newlines inside strings, so the one
// added here is the only message boundary.
bool ServeSession::send(const nlohmann::json& message) { return write(message.dump() + "\n"); }

bool ServeSession::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(in_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A pipe may take only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One read may bring several lines or part of one, and what is left over waits in pending_. After
// reading "a\nb", this call returns "a" and "b" stays until its newline arrives. Buffered lines
// are returned before the clock is looked at, even past the deadline.
std::optional<std::string> ServeSession::read_line(Clock::time_point until) {
  for (;;) {
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    pollfd ready{out_.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, millis_until(until));
    if (polled < 0 && errno == EINTR) continue;
    // On a timeout the partial line stays in pending_, so a later call can complete it.
    if (polled <= 0) return std::nullopt;
    char buf[65536];
    const ssize_t n = ::read(out_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    pending_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<nlohmann::json> ServeSession::request(const std::string& method, const nlohmann::json& params,
                                                    std::chrono::milliseconds limit) {
  // Each request takes a fresh number, so a late answer to one that timed out is not mistaken for
  // the answer to the next.
  const std::int64_t id = next_id_++;
  if (!send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}})) return std::nullopt;
  return reply(id, limit);
}

std::optional<nlohmann::json> ServeSession::reply(const nlohmann::json& id, std::chrono::milliseconds limit) {
  // One deadline covers the whole search; lines that are passed over do not extend it.
  const auto until = Clock::now() + limit;
  // Notifications and answers to earlier, abandoned requests are passed over.
  while (auto line = read_line(until)) {
    const auto arrived = Clock::now();
    // With exceptions off, a line that is not JSON gives a discarded value. That is no object, so
    // it is skipped like a message with another id.
    auto message = nlohmann::json::parse(*line, nullptr, false);
    if (!message.is_object() || message.value("id", nlohmann::json()) != id) continue;
    answered_at_ = arrived;
    return message;
  }
  return std::nullopt;
}

bool ServeSession::initialize(std::chrono::milliseconds limit) {
  auto reply = request("initialize",
                       {{"protocolVersion", "2025-06-18"},
                        {"capabilities", nlohmann::json::object()},
                        {"clientInfo", {{"name", "e2e-driver"}, {"version", "1.0.0"}}}},
                       limit);
  // An error reply also counts as failure, and then the initialized notification is not sent.
  if (!reply || !reply->contains("result")) return false;
  return notify("notifications/initialized");
}

// A message without an id is a notification in JSON-RPC, so no reply is waited for.
bool ServeSession::notify(const std::string& method) { return send({{"jsonrpc", "2.0"}, {"method", method}}); }

std::optional<nlohmann::json> ServeSession::call(const std::string& tool, const nlohmann::json& arguments,
                                                 std::chrono::milliseconds limit) {
  return request("tools/call", {{"name", tool}, {"arguments", arguments}}, limit);
}

int ServeSession::finish(std::chrono::milliseconds limit) {
  // End of input is the request to exit; no signal is sent unless the limit runs out.
  in_.reset();
  const auto until = Clock::now() + limit;
  int status = 0;
  for (;;) {
    // WNOHANG makes this a check every 10 ms, which is what lets the wait be bounded.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 || Clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    ::usleep(10'000);
  }
  // The process has been reaped and its number may be reused, so the destructor must not signal
  // it.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qv::testing
