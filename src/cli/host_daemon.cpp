// The host command around the loopback server.
#include "cli/host_daemon.h"

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

#include "agents/host/client.h"
#include "agents/host/endpoint.h"
#include "agents/host/server.h"
#include "agents/presence.h"
#include "cli/engine.h"
#include "cli/host_engine.h"
#include "base/notice.h"
#include "core/embed/embedder.h"
#include "core/folders.h"

namespace qv::daemon {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBy = "quillvane mcp host";
constexpr auto kTick = std::chrono::seconds(2);
constexpr auto kFirstLockWait = std::chrono::seconds(3);
constexpr auto kHandOverWait = std::chrono::seconds(5);
constexpr auto kHandOverPoll = std::chrono::milliseconds(100);
// Leaving waits for blocking jobs that already run (a search, an engine opening); past this the
// process ends without them, so a signal ends the host within 5 s whatever it is doing.
constexpr auto kLeaveLimit = std::chrono::milliseconds(4500);

// SIGTERM and SIGINT are blocked on every thread (the server's threads inherit the mask from
// here, as they start later) and taken synchronously by the main loop, so a signal ends the
// host through the same leaving path as idleness: server.json removed only while it is still
// ours, the lock released last. Child processes reset their mask when they start.
class QuitSignals {
 public:
  QuitSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  ~QuitSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Sleeps for `period`; true when a quit signal arrived meanwhile.
  bool wait(std::chrono::milliseconds period) const {
    const auto end = std::chrono::steady_clock::now() + period;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      timespec ts{static_cast<time_t>(left.count() / 1'000'000'000), static_cast<long>(left.count() % 1'000'000'000)};
      if (sigtimedwait(&set_, nullptr, &ts) >= 0) return true;
      // EAGAIN: the period passed; EINTR: another signal, sleep on for the rest.
    }
  }

 private:
  sigset_t set_{};
  sigset_t previous_{};
};

// After a newer host took over: let the requests in flight finish, for at most 5 s.
void wait_for_requests(const host::RunningHost& running) {
  const auto until = std::chrono::steady_clock::now() + kHandOverWait;
  while (!host::idle_for(running) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(kHandOverPoll);
}

// While it lives, ends the process with `outcome` once kLeaveLimit has passed. server.json is
// removed at the start of leaving and host.lock goes with the process; the index and the note
// files stay sound (every write is atomic).
class LeaveLimit {
 public:
  explicit LeaveLimit(cli::Outcome outcome)
      : thread_([this, outcome = std::move(outcome)] {
          std::unique_lock lock(mutex_);
          if (done_cv_.wait_for(lock, kLeaveLimit, [&] { return done_; })) return;
          qv::notice("calls still running; leaving without them");
          cli::exit_now(outcome);
        }) {}
  ~LeaveLimit() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }
  LeaveLimit(const LeaveLimit&) = delete;
  LeaveLimit& operator=(const LeaveLimit&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

// True when server.json no longer names this host: another host wrote it, or it was deleted or
// spoilt by hand. A file that could not be read at all (no descriptor left, say, while strangers
// hold connections) tells nothing, and this host serves on.
bool handed_over(const fs::path& data, const host::Endpoint& own) {
  auto named = host::look_up_endpoint(data);
  return named && *named != own;
}

// True when a live session passes its calls through the shared host (its presence says via
// "app"): such a session would be left without a server if the host went.
bool proxied_session_live(const std::optional<fs::path>& run_dir) {
  if (!run_dir) return false;
  for (const auto& session : presence::live_sessions(*run_dir))
    if (session.via == "app") return true;
  return false;
}

}  // namespace

std::uint64_t idle_limit(std::optional<std::uint64_t> flag, std::optional<std::string_view> env) {
  if (flag) return *flag;
  if (!env) return kDefaultIdleAfter;
  std::string_view text = *env;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return kDefaultIdleAfter;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultIdleAfter;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return kDefaultIdleAfter;
    value = value * 10 + digit;
  }
  return value;
}

std::expected<std::optional<lib::FileLock>, cli::Failure> lock_host(const fs::path& data_dir,
                                                                    std::chrono::seconds wait) {
  auto lock = lib::lock_file(data_dir / "host.lock", wait);
  if (!lock) return cli::failure("locking host.lock", {lock.error().message()});
  return std::move(*lock);
}

cli::Outcome host_main(const HostOptions& options, const HostHooks& hooks) {
  const char* env = std::getenv("QUILLVANE_HOST_IDLE_AFTER");
  const std::uint64_t limit =
      idle_limit(options.idle_after, env ? std::optional<std::string_view>(env) : std::nullopt);

  if (!core::data_dir()) return cli::failure("no data folder for server.json");
  auto data = core::ensure_data_dir();
  if (!data) return cli::failure(data.error().message());

  std::optional<host::Endpoint> predecessor;
  if (auto named = host::read_endpoint(*data); named && host::probe(*named)) {
    if (!host::is_older(*named, host::kProgramVersion)) {
      qv::notice("another host answers already");
      return {};
    }
    predecessor = std::move(named);
  }

  auto first = lock_host(*data, kFirstLockWait);
  if (!first) return std::unexpected(std::move(first.error()));
  std::optional<lib::FileLock> lock = std::move(*first);
  if (!lock && !predecessor) {
    qv::notice("a host is already running");
    return {};
  }

  QuitSignals quit;
  auto engines = std::make_shared<EngineOpener>(embed::embedder_from_env());
  auto started = host::start(*data, host_opener(engines), std::string(kBy));
  if (!started) return cli::failure(started.error());
  std::optional<host::RunningHost> running = std::move(*started);
  if (options.cortex) {
    std::error_code ec;
    const fs::path cortex = fs::absolute(*options.cortex, ec);
    if (!ec) running->open_ahead(cortex.string(), [](const std::string& error) { qv::notice(error); });
  }

  std::string hosting = "hosting at " + running->endpoint().url;
  if (predecessor)
    hosting += ", taking over from version " + predecessor->version.value_or("unknown");
  qv::notice(hosting);
  std::jthread update_check;
  if (hooks.start_update_check) update_check = hooks.start_update_check(*data);
  const auto run_dir = core::run_dir();

  cli::Outcome outcome;
  // Memory is given back once per quiet spell, at the first tick that finds the host idle for a
  // tick's time; an idle time shorter than the last tick saw means new requests came since.
  std::optional<host::Activity::Clock::duration> quiet_before;
  bool given_back = false;
  for (;;) {
    if (quit.wait(kTick)) break;
    if (!lock) {
      auto again = lock_host(*data, std::chrono::seconds(0));
      if (!again) {
        outcome = std::unexpected(std::move(again.error()));
        break;
      }
      lock = std::move(*again);
    }
    if (handed_over(*data, running->endpoint())) {
      qv::notice("a newer host took over; leaving");
      wait_for_requests(*running);
      break;
    }
    auto idle = host::idle_for(*running);
    if (!idle || (quiet_before && *idle < *quiet_before)) given_back = false;
    if (idle && *idle >= kTick && !given_back) {
      engines->release_memory();
      given_back = true;
    }
    quiet_before = idle;
    if (!idle || static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(*idle).count()) < limit)
      continue;
    if (proxied_session_live(run_dir)) continue;
    qv::notice("idle; leaving");
    break;
  }
  // The server goes first (it removes server.json only while it still holds our token), then
  // the lock, so a successor never finds the lock free while this host still serves. Calls
  // stuck on an index lock never hold up the end for more than kLeaveLimit.
  {
    LeaveLimit leaving(outcome);
    running.reset();
    lock.reset();
    engines.reset();
    update_check = {};
  }
  return outcome;
}

}  // namespace qv::daemon
