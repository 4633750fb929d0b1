/*
 * Sorts the page's requests into those answered at once on the window's thread and those put in
 * queue_, from which one delivery thread feeds the dispatcher. Script messages enter through
 * on_message and POSTs through handle_scheme; both attach a respond closure to the invocation, so
 * the dispatcher answers without knowing which way a command came. mutex_ guards queue_, stopping_
 * and the publication of state_, while answers and events leave through outbox_, which is shared
 * with closures and channels. Script messages arrive only after attach, but the delivery thread
 * starts in the constructor, so set-up may already be running by then.
 */
#include "bridge.h"

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <vector>

#include "assets.h"
#include "page_link.h"
#include "desktop/command.h"
#include "mcp/json_writer.h"
#include "platform/memory.h"
#include "platform/thread_name.h"

namespace qv::app {

namespace {

// Only the exact value "1" enables it: unset, "0" and "true" all give false.
bool selftest_enabled() {
  const char* v = std::getenv("QUILLVANE_APP_SELFTEST");
  return v && std::string_view(v) == "1";
}

// The pages may run scripts only from the application's own origin and the stored files.
const std::string& content_security_policy() {
  static const std::string policy = policy_with_scripts(
      "default-src 'self'; ", "; style-src 'self' 'unsafe-inline'; img-src 'self' asset: data: blob:; font-src 'self' data:");
  return policy;
}

}  // namespace

Bridge::Bridge(Setup setup, std::function<void(std::string)> on_failure,
               std::function<void(std::filesystem::path)> on_restart)
    : setup_(std::move(setup)),
      on_failure_(std::move(on_failure)),
      on_restart_(std::move(on_restart)),
      outbox_(std::make_shared<Outbox>()),
      dispatcher_(std::make_unique<desktop::Dispatcher>(*this)) {
  // Started in the constructor's body, once the other members are built, because the loop uses
  // setup_, mutex_ and dispatcher_ straight away.
  delivery_ = std::thread([this] { deliver_loop(); });
}

// The join waits for a set-up or command under way; commands still queued are dropped, since the
// loop tests stopping_ before it takes the next one.
Bridge::~Bridge() {
  outbox_->close();
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the loop can't test the flag, miss the change and then sleep
    // through the notification.
    stopping_ = true;
  }
  wake_.notify_all();
  delivery_.join();
}

void Bridge::attach(GtkWindow* window, WebKitWebView* view, WebKitUserContentManager* manager) {
  window_ = window;
  view_ = view;
  outbox_->set_view(view);
  // Connected before the handler is registered, so no message can arrive without a receiver. The
  // detail after "::" must equal the name registered below.
  g_signal_connect(manager, "script-message-with-reply-received::quillvane",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     static_cast<Bridge*>(self)->on_message(value, reply);
                     return TRUE;
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "quillvane", nullptr);
}

void Bridge::deliver_loop() {
  platform::set_thread_name("quillvane-bridge");
  auto state = setup_(*this);
  if (!state) {
    // Copied because the closure runs on the window's thread, when this function's result may be
    // gone. state_ stays null after a failed start-up, which shut_down_terminals allows for.
    std::string error = state.error();
    on_main([this, error] { on_failure_(error); });
    return;
  }
  {
    std::lock_guard lock(mutex_);
    state_ = std::move(*state);
  }
  // Reading state_ without the lock is fine here, as this thread is its only writer. The
  // dispatcher is given a bare pointer; state_ is declared before dispatcher_ and so is destroyed
  // after it.
  dispatcher_->set_state(state_.get());
  state_->dictation().warm_up();  // the speech model is loaded before the first dictation
  // Once the page has sent nothing for two seconds after commands (once per quiet spell), the
  // allocator's free pages go back to the system: what the start-up and a burst of replies freed
  // stays counted in the process otherwise.
  bool served = true;
  for (;;) {
    desktop::Invocation next;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [&] { return stopping_ || !queue_.empty(); };
      // False means two seconds passed with nothing to do. Clearing served then sends the next
      // pass to the untimed wait, so an idle process isn't woken again. Commands finishing at 0 s
      // and 1 s restart the wait each time, and memory is given back at about 3 s.
      if (served && !wake_.wait_for(lock, std::chrono::seconds(2), ready)) {
        lock.unlock();
        platform::give_back_free_memory();
        served = false;
        continue;
      }
      wake_.wait(lock, ready);
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // Served with the mutex released, so push on the window's thread never waits for a running
    // command.
    dispatcher_->serve(std::move(next));
    served = true;
  }
}

void Bridge::shut_down_terminals() {
  desktop::AppState* state = nullptr;
  {
    // Only the pointer is read under the lock; the shutdown can take a while and must not hold up
    // the queue. The pointer stays good because state_ is never replaced once set.
    std::lock_guard lock(mutex_);
    state = state_.get();
  }
  if (state) state->terminals().shut_down();
}

void Bridge::push(desktop::Invocation invocation) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(invocation));
  }
  wake_.notify_one();
}

void Bridge::on_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto [command, args] = split_message(message);
  auto answer = message_reply(outbox_, message, reply);
  auto respond = [answer](desktop::Reply r) { answer(r.kind != desktop::Reply::Kind::error, std::move(r.body)); };
  // Both calls take the strings by const reference, so they are still whole for push when neither
  // claims the command. A window operation is answered here and can overtake commands already
  // queued.
  if (window_operation(command, args, respond) || selftest(command, args, respond)) return;
  push(desktop::Invocation{std::move(command), std::move(args), std::nullopt, {}, std::move(respond)});
}

void Bridge::handle_scheme(WebKitURISchemeRequest* request) {
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  constexpr std::string_view kInvoke = "/__invoke/";
  if (method && std::string_view(method) == "POST" && path.starts_with(kInvoke)) {
    // "/__invoke/read_asset" gives "read_asset". The same path with another method never gets here
    // and is treated as an asset request.
    std::string command = path.substr(kInvoke.size());
    std::string body = read_body(request);
    // Keeps the request alive after this handler returns, until the answer is finished on the
    // window's thread and drops the reference.
    g_object_ref(request);
    std::weak_ptr<Outbox> box = outbox_;
    auto respond = [box, request](desktop::Reply r) {
      auto outbox = box.lock();
      auto answer = [request, r = std::move(r)]() mutable {
        switch (r.kind) {
          case desktop::Reply::Kind::json: finish(request, 200, "application/json", std::move(r.body)); break;
          case desktop::Reply::Kind::bytes: finish(request, 200, "application/octet-stream", std::move(r.body)); break;
          case desktop::Reply::Kind::error: finish(request, 400, "text/plain; charset=utf-8", std::move(r.body)); break;
        }
        g_object_unref(request);
      };
      if (!outbox || !outbox->reply(std::move(answer))) return;
    };
    desktop::Invocation invocation{command, {}, std::nullopt, request_headers(request), std::move(respond)};
    // This command's body is raw bytes and goes in body; for the others the body is the argument
    // text.
    if (command == "import_asset") {
      invocation.body = std::move(body);
    } else {
      invocation.args = std::move(body);
    }
    push(std::move(invocation));
    return;
  }
  serve_asset(request, "the application", content_security_policy());
}

std::shared_ptr<desktop::Channel> Bridge::channel(std::uint64_t id) {
  return std::make_shared<PageChannel>(outbox_, id);
}

void Bridge::emit(std::string_view event, std::string payload_json) {
  outbox_->event(event, payload_json);
}

void Bridge::restart(const std::filesystem::path& program) {
  on_main([this, program] { on_restart_(program); });
}

// Blocks the caller until the user answers. The dialog's response needs the window's thread to
// keep running its loop, so calling this on that thread would hang.
std::optional<std::filesystem::path> Bridge::pick_folder(std::string_view title, const std::filesystem::path& start) {
  auto chosen = std::make_shared<std::promise<std::optional<std::filesystem::path>>>();
  auto future = chosen->get_future();
  // The title becomes a string because a string_view need not end in a null character, which
  // c_str() supplies for GTK.
  on_main([this, title = std::string(title), start, chosen] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                               "_Open", "_Cancel");
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
    // A signal handler's data is a plain pointer, so a heap copy of the shared_ptr keeps the
    // promise alive; the handler deletes it after setting the value.
    auto* held = new std::shared_ptr<std::promise<std::optional<std::filesystem::path>>>(chosen);
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                       auto* promise = static_cast<std::shared_ptr<std::promise<std::optional<std::filesystem::path>>>*>(data);
                       std::optional<std::filesystem::path> path;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // A location that is no local path (a URI of another scheme) counts as cancelled.
                         if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                           path = file;
                           g_free(file);
                         }
                       }
                       (*promise)->set_value(std::move(path));
                       delete promise;
                       g_object_unref(d);
                     }),
                     held);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  });
  return future.get();
}

// A start_dragging message carries no GDK event, so the press is handed to move_ beforehand.
void Bridge::remember_press(const GdkEventButton* event) { move_.remember(event); }

bool Bridge::window_operation(const std::string& command, const std::string& args,
                              const std::function<void(desktop::Reply)>& respond) {
  constexpr std::string_view kWindow = "plugin:window|";
  constexpr std::string_view kZoom = "plugin:webview|set_webview_zoom";
  if (!command.starts_with(kWindow) && command != kZoom) return false;
  // "plugin:window|minimize" becomes "minimize". An unknown operation behind the window prefix is
  // refused below and still returns true, so it never reaches the dispatcher.
  std::string op = command.substr(command.find('|') + 1);
  // Null until the widget is realised; maximized then counts as false.
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  bool maximized = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED);
  desktop::Reply reply = desktop::Reply::null();
  if (!window_) {
    reply = desktop::Reply::error("the window isn't there yet");
  } else if (op == "minimize") {
    gtk_window_iconify(window_);
  } else if (op == "toggle_maximize" || op == "internal_toggle_maximize") {
    maximized ? gtk_window_unmaximize(window_) : gtk_window_maximize(window_);
  } else if (op == "close") {
    // Raises delete-event as the window manager does: with no close asked for yet, main.cpp keeps
    // the window and tells the page, and the page's next close goes through.
    gtk_window_close(window_);
  } else if (op == "is_maximized") {
    reply = desktop::Reply::json_text(maximized ? "true" : "false");
  } else if (op == "start_dragging") {
    move_.begin(window_);
  } else if (op == "set_webview_zoom") {
    auto v = json::parse(args);
    // The order matters, as each test makes the next one valid. {"value":1.25} sets the zoom to
    // 1.25, while {"value":"1.25"} gets the error.
    if (!v || !v->is_object() || !v->contains("value") || !(*v)["value"].is_number()) {
      reply = desktop::Reply::error("command set_webview_zoom: missing argument `value`");
    } else {
      webkit_web_view_set_zoom_level(view_, (*v)["value"].get<double>());
    }
  } else {
    reply = desktop::Reply::error(command + " isn't allowed");
  }
  respond(std::move(reply));
  return true;
}

bool Bridge::selftest(const std::string& command, const std::string& args,
                      const std::function<void(desktop::Reply)>& respond) {
  if (command != "__selftest_channel" || !selftest_enabled()) return false;
  auto v = json::parse(args);
  std::optional<std::uint64_t> id = v && v->is_object() && v->contains("channel")
                                        ? desktop::channel_id((*v)["channel"])
                                        : std::nullopt;
  // A missing, negative or non-numeric count becomes 0, which sends no messages and still gets the
  // reply.
  std::uint64_t count = v && v->is_object() && v->contains("count") && (*v)["count"].is_number_unsigned()
                            ? (*v)["count"].get<std::uint64_t>()
                            : 0;
  if (!id) {
    respond(desktop::Reply::error("__selftest_channel needs a channel"));
    return true;
  }
  auto ch = channel(*id);
  // Sends from a thread of its own, leaving the window's thread free to drain the outbox. It
  // captures the channel and respond by value rather than the bridge. A count of 3 sends n as 0, 1
  // and 2, then the null reply.
  std::thread([ch, count, respond] {
    for (std::uint64_t i = 0; i < count; ++i) ch->send("{\"n\":" + std::to_string(i) + "}");
    respond(desktop::Reply::null());
  }).detach();
  return true;
}

}  // namespace qv::app
