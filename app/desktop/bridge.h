// The bridge between the page and the command layer, over WebKitGTK:
// - JSON commands arrive through the script message handler "quillvane" (with reply); they are
//   served on the bridge's delivery thread in arrival order (task commands go on to the command
//   layer's workers), never on the window's thread, and the reply returns on it;
// - raw bodies and bytes (import_asset, read_asset) are a same-origin POST to the app's own
//   scheme, quillvane://app/__invoke/<command>, answered with the bytes or a 400 and the
//   sentence; every other request of the scheme is a stored asset, pages with their policy;
// - channel messages, application events and replies leave through one outbox drained on the
//   window's thread in send order; channel messages and events are batched into one script.
// The start-up of the application state runs on the delivery thread before the first command.
#pragma once

#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "desktop/app_state.h"
#include "desktop/dispatch.h"
#include "desktop/shell.h"
#include "window_move.h"

namespace qv::app {

class Outbox;

class Bridge final : public desktop::WindowShell {
 public:
  using Setup = std::function<std::expected<std::unique_ptr<desktop::AppState>, std::string>(desktop::WindowShell&)>;

  // `on_failure` runs on the window's thread when the start-up fails; `on_restart` there when an
  // installed update asks to end the application and start the new one.
  Bridge(Setup setup, std::function<void(std::string)> on_failure,
         std::function<void(std::filesystem::path)> on_restart);
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Connects the page's side: the message handler on `manager`, the outbox to `view`, the
  // window for the picker and the window operations.
  void attach(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* manager);

  // The app scheme's requests (registered on the web context).
  void handle_scheme(WebKitURISchemeRequest* request);

  // desktop::WindowShell
  std::shared_ptr<desktop::Channel> channel(std::uint64_t id) override;
  void emit(std::string_view event, std::string payload_json) override;
  std::optional<std::filesystem::path> pick_folder(std::string_view title, const std::filesystem::path& start) override;
  void restart(const std::filesystem::path& program) override;

  // The page's JSON command messages (called by the handler on the window's thread).
  void on_message(JSCValue* message, WebKitScriptMessageReply* reply);
  // Remembers the last button press, for a window drag started by the page.
  void remember_press(const GdkEventButton* event);
  // The application is ending: shuts its terminal panes down, so that their shells and the jobs
  // they run end with it (those that ignore the hang-up are killed after the grace).
  void shut_down_terminals();

 private:
  void deliver_loop();
  void push(desktop::Invocation invocation);
  // The window operations the page's own title bar needs; true when `command` was one.
  bool window_operation(const std::string& command, const std::string& args, const std::function<void(desktop::Reply)>& respond);
  // A channel flood for the bridge test page (QUILLVANE_APP_SELFTEST=1 only).
  bool selftest(const std::string& command, const std::string& args, const std::function<void(desktop::Reply)>& respond);

  Setup setup_;
  std::function<void(std::string)> on_failure_;
  std::function<void(std::filesystem::path)> on_restart_;
  std::shared_ptr<Outbox> outbox_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowMove move_;

  std::unique_ptr<desktop::AppState> state_;  // set once, under mutex_, by the delivery thread
  std::unique_ptr<desktop::Dispatcher> dispatcher_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<desktop::Invocation> queue_;
  bool stopping_ = false;
  std::thread delivery_;
};

}  // namespace qv::app
