// The desktop command layer as the window runs it, without a window: folders of its own (home,
// configuration, data, the cortex) in a temporary folder, this build's `quillvane` as the program
// the engine client starts as the host, a fake xdg-open on PATH that records what it was given,
// the application state made by the real start-up, and a dispatcher over a window shell that
// records events and channel messages. One per test program; the host it started is stopped at
// the end.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/app_state.h"
#include "desktop/dispatch.h"
#include "desktop/shell.h"
#include "testing/temp_dir.h"

namespace qv::desktop {
// Replies in failure messages: their kind and body.
void PrintTo(const Reply& reply, std::ostream* os);
}  // namespace qv::desktop

namespace qv::testing {

class RecordingShell : public desktop::WindowShell {
 public:
  std::shared_ptr<desktop::Channel> channel(std::uint64_t id) override;
  void emit(std::string_view event, std::string payload_json) override;
  std::optional<std::filesystem::path> pick_folder(std::string_view title, const std::filesystem::path& start) override;
  void restart(const std::filesystem::path& program) override;

  // The payloads of `event` so far.
  std::vector<std::string> events(std::string_view event);
  // Waits (at most `limit`) until `event` carried a payload containing `part`.
  bool wait_event(std::string_view event, std::string_view part, std::chrono::milliseconds limit);
  std::vector<std::string> messages(std::uint64_t channel);
  // Waits (at most `limit`) until the messages of `channel`, joined, hold `part`.
  bool wait_messages(std::uint64_t channel, std::string_view part, std::chrono::milliseconds limit);

  std::optional<std::filesystem::path> next_pick;
  std::vector<std::pair<std::string, std::string>> picks;  // title, start
  std::vector<std::filesystem::path> restarts;             // what restart was asked to start

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::map<std::uint64_t, std::vector<std::string>> messages_;
};

// The application state made by the real start-up over the folders the environment names, with
// no keychain (the key stays in settings.json). A failed start-up ends the test program.
std::unique_ptr<desktop::AppState> start_app(desktop::WindowShell& shell);

class CommandEnv {
 public:
  static CommandEnv& get();

  // Serves one invocation and waits for its reply.
  desktop::Reply call(const std::string& command, const std::string& args = "",
                      std::optional<std::string> body = std::nullopt, http::Headers headers = {});

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path cortex() const { return state_->cortex_root(); }
  std::filesystem::path data_dir() const { return root_ / "data"; }
  std::filesystem::path config_dir() const { return root_ / "config"; }
  // What the fake xdg-open was started with since the last call, one line per start (waits a
  // little for `count` lines).
  std::vector<std::string> take_opened(std::size_t count);
  RecordingShell& shell() { return shell_; }
  // Waits until the engine follower hears the host's changes (it connects after start-up): writes
  // probe notes until one of them comes back as cortex-changed. False after 30 s.
  bool wait_followed();
  desktop::AppState& state() { return *state_; }

  ~CommandEnv();

 private:
  CommandEnv();
  std::filesystem::path root_;
  RecordingShell shell_;
  std::unique_ptr<desktop::AppState> state_;
  std::unique_ptr<desktop::Dispatcher> dispatcher_;
};

}  // namespace qv::testing
