/*
 * Drives desktop commands from a test and records what comes back through the window shell. Events
 * and channel messages are stored under one mutex and wake the waiting methods through one
 * condition variable, so they may arrive on other threads. CommandEnv sets the environment first,
 * then makes the state and the dispatcher that points to it, and takes them down in reverse order.
 */
#include "desktop/support/command_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "desktop/side_paths.h"
#include "testing/hosts.h"

namespace qv::desktop {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Reply.
void PrintTo(const Reply& reply, std::ostream* os) {
  // Indexed by the numeric value of the kind, so the names must stand in the enum's order and a
  // new kind needs its name here.
  static constexpr const char* kKinds[] = {"json", "bytes", "error"};
  *os << kKinds[static_cast<int>(reply.kind)] << " " << reply.body;
}
}  // namespace qv::desktop

namespace qv::testing {

namespace fs = std::filesystem;

namespace {

class RecordingChannel : public desktop::Channel {
 public:
  RecordingChannel(std::function<void(std::string)> record) : record_(std::move(record)) {}
  bool send(std::string json_text) override {
    record_(std::move(json_text));
    return true;
  }
  bool send_bytes(std::string bytes) override {
    record_(std::move(bytes));
    return true;
  }

 private:
  std::function<void(std::string)> record_;
};

// A keychain that is never there: the key stays in settings.json.
class NoKeychain : public desktop::KeySink {
 public:
  std::expected<std::optional<std::string>, std::string> read() override {
    return std::unexpected(std::string("no Secret Service in the tests"));
  }
  std::expected<void, std::string> store(const std::optional<std::string>&) override {
    return std::unexpected(std::string("no Secret Service in the tests"));
  }
};

fs::path fresh_root() {
  // mkdtemp writes the finished name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/quillvane-desktop-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  return fs::canonical(made ? made : "/tmp");
}

}  // namespace

// The channel keeps a pointer to this shell, so the shell must outlive it. Channels made with the
// same id append to one list, texts and bytes alike.
std::shared_ptr<desktop::Channel> RecordingShell::channel(std::uint64_t id) {
  return std::make_shared<RecordingChannel>([this, id](std::string m) {
    std::lock_guard lock(mutex_);
    messages_[id].push_back(std::move(m));
    changed_.notify_all();
  });
}

void RecordingShell::emit(std::string_view event, std::string payload_json) {
  {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload_json));
  }
  changed_.notify_all();
}

// The answer isn't used up: each call returns next_pick as it stands until the test changes it.
std::optional<fs::path> RecordingShell::pick_folder(std::string_view title, const fs::path& start) {
  std::lock_guard lock(mutex_);
  picks.emplace_back(std::string(title), start.string());
  return next_pick;
}

void RecordingShell::restart(const fs::path& program) {
  std::lock_guard lock(mutex_);
  restarts.push_back(program);
}

std::vector<std::string> RecordingShell::events(std::string_view event) {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, payload] : events_)
    if (name == event) out.push_back(payload);
  return out;
}

// Searches the whole record, not just what follows the call, so an event emitted earlier returns
// true at once. To wait for a new one, part must be something no earlier payload held.
bool RecordingShell::wait_event(std::string_view event, std::string_view part, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    for (const auto& [name, payload] : events_)
      if (name == event && payload.find(part) != std::string::npos) return true;
    return false;
  });
}

std::vector<std::string> RecordingShell::messages(std::uint64_t channel) {
  std::lock_guard lock(mutex_);
  return messages_[channel];
}

// The messages are joined because a text may be split between them: hel followed by lo satisfies a
// wait for hello.
bool RecordingShell::wait_messages(std::uint64_t channel, std::string_view part, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    std::string joined;
    for (const auto& m : messages_[channel]) joined += m;
    return joined.find(part) != std::string::npos;
  });
}

std::unique_ptr<desktop::AppState> start_app(desktop::WindowShell& shell) {
  desktop::SetupOptions options;
  options.keychain = [] { return std::unique_ptr<desktop::KeySink>(std::make_unique<NoKeychain>()); };
  auto state = desktop::set_up(shell, options);
  if (!state) {
    std::fprintf(stderr, "set-up failed: %s\n", state.error().c_str());
    std::abort();
  }
  return std::move(*state);
}

CommandEnv& CommandEnv::get() {
  static CommandEnv* env = new CommandEnv();  // lives for the test program
  // A static's destructor runs at normal program exit, and this one takes the environment down;
  // after an abort it doesn't run.
  static struct Stop {
    ~Stop() { delete env; }
  } stop;
  return *env;
}

CommandEnv::CommandEnv() : root_(fresh_root()) {
  // The variables below must be set before start_app, which takes its folders from them. The
  // cortex folder is named there but not made here.
  for (const char* sub : {"home", "config", "data", "bin"}) fs::create_directories(root_ / sub);
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root_ / "home/.config").c_str(), 1);
  ::setenv("QUILLVANE_CONFIG_DIR", (root_ / "config").c_str(), 1);
  ::setenv("QUILLVANE_DATA_DIR", (root_ / "data").c_str(), 1);
  ::setenv("QUILLVANE_CORTEX", (root_ / "Cortex").c_str(), 1);
  ::setenv("QUILLVANE_EMBEDDINGS", "off", 1);
  ::setenv("QUILLVANE_NO_UPDATE_CHECK", "1", 1);
  ::unsetenv("ANTHROPIC_API_KEY");
  // xdg-open records its argument instead of opening anything.
  testing::write_program(root_ / "bin/xdg-open",
                         "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (root_ / "opened").string() + "\"\n");
  // The fake's folder comes first so that its xdg-open is found before a real one.
  std::string path = (root_ / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);

  desktop::set_installed_cli(fs::path(QV_BINARY_DIR) / "quillvane");
  state_ = start_app(shell_);
  dispatcher_ = std::make_unique<desktop::Dispatcher>(shell_);
  dispatcher_->set_state(state_.get());
}

CommandEnv::~CommandEnv() {
  // The dispatcher goes first because it was given a plain pointer to the state. Hosts on the data
  // folder are ended before the files go.
  dispatcher_.reset();
  state_.reset();
  end_hosts_of(data_dir());
  std::error_code ec;
  fs::remove_all(root_, ec);
}

desktop::Reply CommandEnv::call(const std::string& command, const std::string& args, std::optional<std::string> body,
                                http::Headers headers) {
  // Shared with the callback, because a reply may come after the wait below has given up, and the
  // promise must still exist then. It takes one value: a second reply would make set_value throw.
  auto reply = std::make_shared<std::promise<desktop::Reply>>();
  auto future = reply->get_future();
  dispatcher_->serve(desktop::Invocation{command, args, std::move(body), std::move(headers),
                                         [reply](desktop::Reply r) { reply->set_value(std::move(r)); }});
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    return desktop::Reply::error("the test gave up waiting for " + command);
  }
  return future.get();
}

bool CommandEnv::wait_followed() {
  for (int i = 0; i < 15; ++i) {
    // A new name each round, since wait_event also sees old events and a probe written before the
    // follower listens may go unreported. Fifteen rounds of 2 s make the 30 s. The probes stay in
    // the cortex, so a test that counts notes has to allow for them.
    std::string name = "Follower probe " + std::to_string(i) + ".md";
    std::ofstream(cortex() / name) << "# Probe\n";
    if (shell_.wait_event("cortex-changed", name, std::chrono::seconds(2))) return true;
  }
  return false;
}

std::vector<std::string> CommandEnv::take_opened(std::size_t count) {
  std::vector<std::string> lines;
  // At most 250 rounds of 20 ms, about 5 s. Each round reads the file from its start, hence the
  // clear; a file that isn't there yet gives no lines. When time runs out, the result may hold
  // fewer than count.
  for (int i = 0; i < 250; ++i) {
    std::ifstream in(root_ / "opened");
    lines.clear();
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fs::remove(root_ / "opened");
  return lines;
}

}  // namespace qv::testing
