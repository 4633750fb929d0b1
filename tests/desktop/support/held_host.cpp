/*
 * Runs a host in the test process whose engines answer only info, and can hold that answer back
 * for chosen cortexes so that a test can act while a request is pending. HeldHost starts the host,
 * then the application state and its dispatcher. A test sends a command without waiting, learns
 * from wait_inside that the request is held, and lets it go on with release.
 */
#include "desktop/support/held_host.h"

#include <cstdlib>

#include "mcp/json_writer.h"

namespace qv::testing {

namespace fs = std::filesystem;

namespace {

// A cortex's engine that answers `info` (after the gate when the cortex is held) and nothing
// else.
class InfoEngine final : public host::Engine {
 public:
  InfoEngine(std::string root, std::shared_ptr<HostGate> gate) : root_(std::move(root)), gate_(std::move(gate)) {}

  std::expected<json::Value, host::ApiError> call(std::string_view body) override {
    // A plain text match, so a request with a space after the colon would be refused.
    if (body.find("\"op\":\"info\"") == std::string_view::npos) {
      return std::unexpected(host::ApiError{host::ApiErrorKind::invalid, "only info is served here"});
    }
    if (gate_) gate_->pass();
    // The root goes through the JSON writer so that a quote or backslash in the path is escaped;
    // the dereference relies on the whole text being valid JSON.
    return *json::parse("{\"root\":" + json::write_compact(json::Value(root_)) +
                        ",\"today\":\"2026-01-02\",\"embedding\":{\"model\":null,\"embedded\":0,\"total\":0},"
                        "\"lease\":{\"pid\":7,\"holder\":\"held-host\",\"heartbeat\":1}}");
  }
  std::expected<std::string, host::ApiError> import_asset(std::string_view, std::string_view) override {
    return std::unexpected(host::ApiError{host::ApiErrorKind::invalid, "not served here"});
  }
  std::expected<std::string, host::ApiError> read_asset(std::string_view) override {
    return std::unexpected(host::ApiError{host::ApiErrorKind::invalid, "not served here"});
  }
  std::shared_ptr<host::McpService> mcp_service(const std::string&, host::ShutdownSignal) override { return nullptr; }

 private:
  std::string root_;
  std::shared_ptr<HostGate> gate_;  // none: answers at once
};

}  // namespace

void HostGate::pass() {
  std::unique_lock lock(mutex_);
  // Counted and announced before the wait, so that wait_inside can see a held call. Once opened,
  // the gate stays open and later calls pass straight through.
  ++inside_;
  changed_.notify_all();
  // Bounded only so that a product that never lets the test open the gate fails instead of
  // hanging; the tests open it as soon as they have seen what they wait for.
  changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
  --inside_;
}

void HostGate::release() {
  std::lock_guard lock(mutex_);
  open_ = true;
  changed_.notify_all();
}

// Counts the calls inside now, not all that ever came: two held calls meet a count of 2, but once
// released they leave, and a count of 1 may then wait out the 30 s.
bool HostGate::wait_inside(int count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return inside_ >= count; });
}

HeldHost::HeldHost(std::set<std::string> held)
    : env_({{"HOME", (dir_ / "home").string()},
            {"QUILLVANE_CONFIG_DIR", (dir_ / "config").string()},
            {"QUILLVANE_DATA_DIR", (dir_ / "data").string()},
            {"QUILLVANE_CORTEX", (dir_ / "Default").string()}}) {
  for (const char* sub : {"home", "config", "data"}) fs::create_directories(dir_ / sub);
  auto opener = [gate = gate_, held = std::move(held), mutex = publishers_mutex_, publishers = publishers_](
                    const fs::path& cortex, host::ChangePublisher publisher) -> host::Opened {
    {
      std::lock_guard lock(*mutex);
      (*publishers)[cortex.string()] = std::move(publisher);
    }
    // Held cortexes are matched by folder name alone: with Work in the set, /srv/Work gets the
    // gate, while /srv/Default gets none and answers at once.
    return std::make_shared<InfoEngine>(cortex.string(), held.contains(cortex.filename().string()) ? gate : nullptr);
  };
  auto started = host::start(dir_ / "data", opener, "quillvane mcp host");
  if (!started) {
    std::fprintf(stderr, "the host didn't start: %s\n", started.error().c_str());
    std::abort();
  }
  host_.emplace(std::move(*started));
  state_ = start_app(shell_);
  dispatcher_ = std::make_unique<desktop::Dispatcher>(shell_);
  dispatcher_->set_state(state_.get());
}

HeldHost::~HeldHost() {
  // Opened first, or a held call could stay in pass for up to 30 s during the teardown. The
  // dispatcher then goes before the state it points to, and the host last.
  gate_->release();
  dispatcher_.reset();
  state_.reset();
  host_.reset();
}

// Returns at once and sets no time limit, so waiting on the future is up to the test.
std::future<desktop::Reply> HeldHost::send(const std::string& command, const std::string& args) {
  auto reply = std::make_shared<std::promise<desktop::Reply>>();
  auto future = reply->get_future();
  dispatcher_->serve(desktop::Invocation{command, args, std::nullopt, {},
                                         [reply](desktop::Reply r) { reply->set_value(std::move(r)); }});
  return future;
}

bool HeldHost::followed(const fs::path& cortex) {
  for (int i = 0; i < 15; ++i) {
    std::string name = "probe " + std::to_string(i) + ".md";
    // Copied under the lock and called outside it, so publishing can't block an opener that is
    // storing its own. It stays empty until the host has opened this cortex, which is why each
    // round looks again.
    host::ChangePublisher publisher;
    {
      std::lock_guard lock(*publishers_mutex_);
      if (auto found = publishers_->find(fs::canonical(cortex).string()); found != publishers_->end()) {
        publisher = found->second;
      }
    }
    if (publisher) publisher({name});
    if (shell_.wait_event("cortex-changed", "\"" + name + "\"", std::chrono::seconds(2))) return true;
  }
  return false;
}

}  // namespace qv::testing
