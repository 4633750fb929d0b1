// An engine that stands in for a cortex in host tests: it echoes what the router hands it, so a
// test sees exactly which route ran with which input.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "agents/host/engine.h"

namespace qv::testing {

class FakeMcpService final : public host::McpService {
 public:
  explicit FakeMcpService(std::string agent) : agent_(std::move(agent)) {}
  boost::asio::awaitable<host::Response> handle(host::Request& request) override {
    auto body = co_await request.read_body();
    co_return host::Response{200, {{"content-type", "text/plain"}}, "mcp " + agent_ + " " + body.value_or("?"), nullptr};
  }

 private:
  std::string agent_;
};

// Holds the calls whose body is "wait" until opened (or for 20 s at most), counting those inside.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int inside = 0;

  void pass() {
    std::unique_lock lock(mutex);
    ++inside;
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
    --inside;
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  int waiting() {
    std::lock_guard lock(mutex);
    return inside;
  }
};

class FakeEngine final : public host::Engine {
 public:
  FakeEngine(std::string root, std::shared_ptr<Gate> gate, std::shared_ptr<std::atomic<int>> services)
      : root_(std::move(root)), gate_(std::move(gate)), services_(std::move(services)) {}
  std::expected<json::Value, host::ApiError> call(std::string_view body) override {
    if (body == "wait") gate_->pass();
    if (body == "{") return std::unexpected(host::ApiError{host::ApiErrorKind::invalid, "EOF while parsing an object at line 1 column 1"});
    json::Value v = json::Value::object();
    v["root"] = root_;
    v["body"] = std::string(body);
    return v;
  }
  std::expected<std::string, host::ApiError> import_asset(std::string_view name, std::string_view bytes) override {
    return "assets/" + std::string(name) + ":" + std::string(bytes);
  }
  std::expected<std::string, host::ApiError> read_asset(std::string_view body) override {
    if (body.empty()) return std::unexpected(host::ApiError{host::ApiErrorKind::invalid, "EOF while parsing a value at line 1 column 0"});
    return std::string("\xff\x00raw", 5) + std::string(body);
  }
  std::shared_ptr<host::McpService> mcp_service(const std::string& agent, host::ShutdownSignal) override {
    ++*services_;
    return std::make_shared<FakeMcpService>(agent);
  }

 private:
  std::string root_;
  std::shared_ptr<Gate> gate_;
  std::shared_ptr<std::atomic<int>> services_;
};

// An opener that counts openings per cortex, keeps the publishers it was given, fails for a
// cortex named "broken", can be slowed down to widen races or hold its openings at a gate of
// their own, and holds calls at its gate.
struct FakeOpener {
  std::mutex mutex;
  std::map<std::string, int> opened;
  std::map<std::string, host::ChangePublisher> publishers;
  std::chrono::milliseconds delay{0};
  bool hold_openings = false;
  std::shared_ptr<Gate> openings = std::make_shared<Gate>();
  std::atomic<bool> fail_broken{true};
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::shared_ptr<std::atomic<int>> services = std::make_shared<std::atomic<int>>(0);  // MCP services made

  host::EngineOpener opener() {
    return [this](const std::filesystem::path& cortex, host::ChangePublisher publisher) -> host::Opened {
      std::this_thread::sleep_for(delay);
      if (hold_openings) openings->pass();
      std::lock_guard lock(mutex);
      if (cortex.filename() == "broken" && fail_broken) {
        return std::unexpected("opening cortex " + cortex.string() + ": boom");
      }
      ++opened[cortex.string()];
      publishers[cortex.string()] = std::move(publisher);
      return std::make_shared<FakeEngine>(cortex.string(), gate, services);
    };
  }
  int count(const std::string& cortex) {
    std::lock_guard lock(mutex);
    return opened[cortex];
  }
  host::ChangePublisher publisher(const std::string& cortex) {
    std::lock_guard lock(mutex);
    return publishers[cortex];
  }
};

}  // namespace qv::testing
