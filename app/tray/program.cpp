/*
 * Runs the tray icon with its native menu, up to three page windows (menu, pill and quick) and a
 * thread that looks for changes every three seconds and hands them over through on_main. A page's
 * message passes an origin check, then either starts a window drag or goes to the dispatcher,
 * whose reply returns through that window's outbox. Windows are made once and afterwards only
 * hidden and shown. Places and sizes are kept in physical pixels and divided by the scale on their
 * way to GTK. The destructor joins the thread before it destroys the windows.
 */
#include "program.h"

#include <fcntl.h>
#include <gtk/gtkx.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "agents/state/launch.h"
#include "assets.h"
#include "base/read_file.h"
#include "desktop/dispatch.h"
#include "mcp/json_writer.h"
#include "page_link.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "tray/prefs.h"
#include "window_move.h"

namespace qv::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOrigin = "quillvane://tray/";
constexpr const char* kQuickKeys = "<Ctrl><Alt>N";
constexpr const char* kDictateKeys = "<Ctrl><Alt>M";

void say(const std::string& line) { std::fprintf(stderr, "quillvane-tray: %s\n", line.c_str()); }

bool selftest() {
  const char* v = std::getenv("QUILLVANE_APP_SELFTEST");
  return v && std::string_view(v) == "1";
}

// The tray's pages run scripts only from its own origin and the stored files.
const std::string& page_policy() {
  // Built on the first call and kept, since the stored hashes don't change while the program runs.
  // The tail opens with a semicolon because it has to end the script-src list.
  static const std::string policy = policy_with_scripts(
      "default-src 'self'; ", "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data:");
  return policy;
}

bool own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  // A view that has no address yet counts as foreign.
  return uri && std::string_view(uri).starts_with(kOrigin);
}

// A work area and its scale in physical pixels.
struct Area {
  tray::Rect rect;
  int scale = 1;
};

Area area_of(GdkMonitor* monitor) {
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  const int s = gdk_monitor_get_scale_factor(monitor);
  // GDK gives the area in unscaled pixels: at scale 2, a width of 1920 becomes 3840.
  return {{r.x * s, r.y * s, r.width * s, r.height * s}, s};
}

// The pointer on the screen, in GTK's (unscaled) pixels.
tray::Point pointer() {
  GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  int x = 0, y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  return {x, y};
}

// The indicator does not tell where its icon is. In a tray host of the older kind (XEmbed), its
// icon is a plug window of this program, the only one it has: that window's place on the screen,
// in GTK's (unscaled) pixels.
std::optional<tray::Rect> embedded_icon() {
  std::optional<tray::Rect> found;
  // The list belongs to the caller but the widgets in it don't, so only the list is freed below.
  GList* all = gtk_window_list_toplevels();
  for (GList* at = all; at && !found; at = at->next) {
    GtkWidget* widget = GTK_WIDGET(at->data);
    // A plug that isn't mapped has no place on the screen to report.
    if (!GTK_IS_PLUG(widget) || !gtk_widget_get_mapped(widget)) continue;
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
    found = tray::Rect{x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
  }
  g_list_free(all);
  return found;
}

GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  // Some displays name no primary monitor, so the first one stands in. With no monitor at all this
  // is null, which callers must check.
  return primary ? primary : gdk_display_get_monitor(display, 0);
}

struct WindowSpec {
  const char* page;
  const char* title;
  int width, height;
  bool resizable, transparent, keep_above, skip_taskbar, takes_focus, sticky;
};

// Any label other than "menu" and "pill" gets the quick window's values. The pill takes no focus,
// so showing it leaves the keyboard with the window the person is typing in, and it is sticky so
// that it stays in view on every workspace.
WindowSpec spec_of(std::string_view label) {
  if (label == "menu") return {"menu.html", "Quillvane", 280, 260, false, true, true, true, true, false};
  if (label == "pill") return {"pill.html", "Quillvane overlay", 160, 48, false, true, true, true, false, true};
  return {"quick.html", "Quick note", 600, 900, true, false, false, false, true, false};
}

}  // namespace

// One page window with its view and outbox, and the shell through which commands reach its page.
// Signal handlers keep its address, so the object must stay where it was made; TrayApp holds it by
// unique_ptr for that reason. The GTK window is destroyed by TrayApp's destructor, not here.
class TrayWindow final : public desktop::WindowShell {
 public:
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  WindowMove drag;  // from the page's drag handles

  // The channel gets only a weak hold on the outbox, so one kept after the window is gone just
  // returns false from its sends.
  std::shared_ptr<desktop::Channel> channel(std::uint64_t id) override { return std::make_shared<PageChannel>(outbox, id); }
  void emit(std::string_view event, std::string payload_json) override { outbox->event(event, payload_json); }
  std::optional<fs::path> pick_folder(std::string_view, const fs::path&) override { return std::nullopt; }
  // The tray installs no update: the application does, and the tray's next start runs the new one.
  void restart(const fs::path&) override {}

  bool visible() const { return gtk_widget_get_visible(GTK_WIDGET(window)); }
  // As the window manager has it: a window shown by a shortcut gets the focus while the
  // shortcut's key still holds the keyboard, which GTK's own focus state does not count.
  bool focused() const {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the window manager's _NET_ACTIVE_WINDOW, which GTK 3 still reads
    GdkWindow* active = gdk_screen_get_active_window(gtk_widget_get_screen(GTK_WIDGET(window)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    const bool ours = active && active == gtk_widget_get_window(GTK_WIDGET(window));
    // GDK hands over a reference to the active window, which has to be given back.
    if (active) g_object_unref(active);
    return ours || gtk_window_is_active(window);
  }
  int scale() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

  // The place and size the tray last gave the window, in physical pixels. GTK answers a size or
  // place asked for only once the window manager has applied it, so the tray keeps its own.
  tray::Rect place;
  // A window the person cannot resize (the menu, the pill) is held to the size its page asked
  // for, both least and most; GTK's own fixed size would be the web view's request, which never
  // shrinks below its first size. The quick window only gets a first size.
  bool fixed = false;
  void resize(std::int32_t width, std::int32_t height) {
    // The exact physical size is kept before the division drops a remainder: at scale 2 a width of
    // 561 stays 561 here while GTK is asked for 280.
    place.width = width;
    place.height = height;
    const int w = width / scale(), h = height / scale();
    // The limits are renewed before the resize, because GTK would otherwise hold the new size to
    // the old ones.
    if (fixed) {
      GdkGeometry size{};
      size.min_width = size.max_width = w;
      size.min_height = size.max_height = h;
      gtk_window_set_geometry_hints(window, nullptr, &size, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    }
    gtk_window_resize(window, w, h);
  }
  void move(tray::Point at) {
    place.x = at.x;
    place.y = at.y;
    gtk_window_move(window, at.x / scale(), at.y / scale());
  }
};

TrayApp::TrayApp(tray::Tray& tray) : tray_(tray), dispatcher_(tray, *this) {
  // All windows share this context, and the scheme has to be registered on it before make_window
  // loads the first page.
  context_ = webkit_web_context_new();
  register_scheme(
      context_, [](WebKitURISchemeRequest* request, gpointer) { serve_asset(request, "Quillvane's tray", page_policy()); },
      nullptr);
}

TrayApp::~TrayApp() {
  {
    // Set under the mutex the status thread waits with, so the wake-up can't fall between its test
    // of the flag and its sleep.
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
  // There is no thread to join when set_up failed before starting it.
  if (status_.joinable()) status_.join();
  for (auto& [label, w] : windows_) {
    // Closed before the view goes, so that commands and channels still at work can queue nothing
    // more for it.
    w->outbox->close();
    gtk_widget_destroy(GTK_WIDGET(w->window));
  }
  // Empty when set_up failed before the folder was made; then there is nothing to remove.
  if (!icon_dir_.empty()) {
    std::error_code ec;
    fs::remove_all(icon_dir_, ec);
  }
}

TrayWindow* TrayApp::window(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

// Builds a hidden window and starts loading its page. Call it once for each label, after window()
// has found none: the map keeps the first window stored under a label, and the handlers connected
// here point to the new one.
TrayWindow& TrayApp::make_window(std::string_view label) {
  const WindowSpec spec = spec_of(label);
  auto held = std::make_unique<TrayWindow>();
  TrayWindow& w = *held;
  w.label = std::string(label);
  w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w.window, spec.title);
  gtk_window_set_decorated(w.window, FALSE);
  // Must be set before the resize below, which reads it to decide whether to pin the size.
  w.fixed = !spec.resizable;
  gtk_window_set_default_size(w.window, spec.width, spec.height);
  if (label == "quick") gtk_widget_set_size_request(GTK_WIDGET(w.window), 360, 240);
  gtk_window_set_keep_above(w.window, spec.keep_above);
  gtk_window_set_skip_taskbar_hint(w.window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(w.window, spec.skip_taskbar);
  gtk_window_set_accept_focus(w.window, spec.takes_focus);
  gtk_window_set_focus_on_map(w.window, spec.takes_focus);
  if (spec.sticky) gtk_window_stick(w.window);
  if (spec.transparent) {
    // The visual has to be chosen before the window is realized. Where the screen offers none with
    // alpha, the window keeps its ordinary one. Marking it app-paintable stops GTK from drawing
    // the theme's background behind the page.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(w.window)))) {
      gtk_widget_set_visual(GTK_WIDGET(w.window), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(w.window), TRUE);
  }

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const std::string bridge = asset("/__bridge.js").value_or("");
  // Injected at document start so that the bridge is there before the page's own scripts run.
  WebKitUserScript* script = webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  if (const char* file = std::getenv("QUILLVANE_APP_TEST_SCRIPT"); file && selftest()) {
    if (auto text = lib::read_file(file)) {
      // Put in at document end, when the page's elements are already there for a test to use.
      WebKitUserScript* test = webkit_user_script_new(text->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
      webkit_user_content_manager_add_script(manager, test);
      webkit_user_script_unref(test);
    }
  }
  // The context and the content manager can only be given at construction, hence g_object_new with
  // both properties.
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", manager, nullptr));
  // The view holds the manager from here on, so the pointer stays good for the signal and the
  // registration below.
  g_object_unref(manager);
  w.outbox->set_view(w.view);
  // A see-through window needs a see-through view as well, or the view's own background would fill
  // the page's clear parts.
  GdkRGBA background = spec.transparent ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{10 / 255.0, 10 / 255.0, 10 / 255.0, 1};
  webkit_web_view_set_background_color(w.view, &background);
  paint_for_this_machine(webkit_web_view_get_settings(w.view));
  if (selftest()) {
    WebKitSettings* settings = webkit_web_view_get_settings(w.view);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }

  // A signal carries one data pointer, so this pairs the two a handler needs. Each connection gets
  // its own copy, deleted when its closure goes.
  struct Handler {
    TrayApp* app;
    TrayWindow* window;
  };
  auto* handler = new Handler{this, &w};
  // Connected before the handler is registered, so that no message can arrive unheard. Returning
  // TRUE tells WebKit that the reply is taken care of, even when it comes later.
  g_signal_connect_data(manager, "script-message-with-reply-received::quillvane",
                        G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer data) -> gboolean {
                          auto* h = static_cast<Handler*>(data);
                          h->app->on_message(*h->window, value, reply);
                          return TRUE;
                        }),
                        handler, [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "quillvane", nullptr);
  // The pages never leave the tray's origin: links, other pages and dropped files are refused.
  g_signal_connect(w.view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     // Responses get WebKit's default treatment. Leaving here also keeps the cast
                     // below valid, since only the other two kinds are navigation decisions.
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
                     // A new window is refused even for an address of the tray's own.
                     if (!new_window && uri && std::string_view(uri).starts_with(kOrigin)) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     if (selftest()) {
                       std::printf("QVTRAY {\"event\":\"refused\",\"window\":\"%s\",\"uri\":%s,\"new_window\":%s}\n",
                                   static_cast<TrayWindow*>(data)->label.c_str(), json_string(uri ? uri : "").c_str(),
                                   new_window ? "true" : "false");
                       std::fflush(stdout);
                     }
                     return TRUE;
                   }),
                   &w);
  gtk_drag_dest_unset(GTK_WIDGET(w.view));
  // Each press is only noted, and FALSE lets it go on to the page. If it hit a drag handle, the
  // page sends start_dragging and on_message begins the move from this press.
  g_signal_connect(w.view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     static_cast<TrayWindow*>(data)->drag.remember(e);
                     return FALSE;
                   }),
                   &w);
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  // The table's sizes are in GTK's pixels while resize takes physical ones: at scale 2 the menu's
  // 280 by 260 goes in as 560 by 520, and resize divides it again.
  w.resize(spec.width * w.scale(), spec.height * w.scale());
  // Only the view is shown here; the window stays hidden until something opens it.
  gtk_widget_show(GTK_WIDGET(w.view));
  // Closing only hides: the windows live as long as the tray.
  g_signal_connect_data(w.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                          auto* h = static_cast<Handler*>(data);
                          h->app->hide(h->window->label);
                          // TRUE keeps GTK from destroying the window, which would leave the
                          // stored pointers dangling.
                          return TRUE;
                        }),
                        new Handler{this, &w}, [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); },
                        GConnectFlags(0));
  webkit_web_view_load_uri(w.view, (std::string(kOrigin) + spec.page).c_str());
  // Moving the unique_ptr doesn't move the window object, so the addresses given to the handlers
  // stay valid.
  auto [it, added] = windows_.emplace(w.label, std::move(held));
  return *it->second;
}

void TrayApp::report(std::string_view what, TrayWindow& w) {
  if (!selftest()) return;
  // These are the place and size last asked for, which the window manager may not have applied
  // yet.
  std::printf("QVTRAY {\"event\":\"%s\",\"window\":\"%s\",\"x\":%d,\"y\":%d,\"width\":%d,\"height\":%d}\n",
              std::string(what).c_str(), w.label.c_str(), w.place.x, w.place.y, w.place.width, w.place.height);
  std::fflush(stdout);
}

void TrayApp::emit_all(std::string_view event, std::string_view payload) {
  // Hidden windows get the event too. The payload must already be JSON.
  for (auto& [label, w] : windows_) w->outbox->event(event, payload);
}

void TrayApp::on_message(TrayWindow& w, JSCValue* message, WebKitScriptMessageReply* reply) {
  auto [command, args] = split_message(message);
  // Made before the origin test so that a refused page still gets an answer; each path from here
  // uses it once.
  auto answer = message_reply(w.outbox, message, reply);
  if (!own_page(w.view)) {
    answer(false, "only the tray's own pages may call its commands");
    return;
  }
  if (command == "plugin:window|start_dragging") {
    if (w.drag.begin(w.window)) report("moving", w);
    // The answer is null whether or not the move began, as the button may already be up again.
    answer(true, "null");
    return;
  }
  auto respond = [answer](desktop::Reply r) { answer(r.kind != desktop::Reply::Kind::error, std::move(r.body)); };
  // The command and respond are copied in because both are needed again below if the dispatcher
  // doesn't know the command.
  tray::TrayInvocation invocation{command, std::move(args), w.label, &w, respond};
  if (!dispatcher_.serve(std::move(invocation))) respond(desktop::Reply::error(desktop::unknown_command(command)));
}

std::expected<void, std::string> TrayApp::set_up() {
  // The icon: the stored 32 px picture, put where the indicator can load it by name.
  auto png = asset("/__icons/quillvane-32.png");
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The picture is decoded only to prove that it can be; the file written below holds the stored
  // bytes unchanged.
  const bool decoded = png && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
                       gdk_pixbuf_loader_close(loader, nullptr);
  // A loader must be closed before its last reference goes, even when its data was bad.
  if (!decoded) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  if (!decoded) return std::unexpected("the tray icon's picture can't be decoded");
  std::error_code made;
  fs::create_directories(tray_.icon_dir(), made);
  if (made) return std::unexpected("no folder for the tray icon's picture: " + made.message());
  // Recorded as soon as the folder exists, so the destructor removes it even if a later step
  // fails.
  icon_dir_ = tray_.icon_dir().string();
  if (!g_file_set_contents((icon_dir_ + "/quillvane-tray.png").c_str(), png->data(), static_cast<gssize>(png->size()), nullptr)) {
    return std::unexpected("couldn't store the tray icon's picture");
  }
  // The icon name has to match the file written above, quillvane-tray.png without its extension.
  indicator_ = app_indicator_new_with_path("quillvane", "quillvane-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           icon_dir_.c_str());
  app_indicator_set_title(indicator_, "Quillvane");

  GtkWidget* menu = gtk_menu_new();
  // The handlers capture nothing, so they convert to plain function pointers and get the TrayApp
  // as signal data.
  auto item = [&](const char* text, void (*fn)(GtkMenuItem*, gpointer)) {
    GtkWidget* it = gtk_menu_item_new_with_label(text);
    g_signal_connect(it, "activate", G_CALLBACK(fn), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), it);
    return it;
  };
  GtkWidget* status = item("Quillvane status", [](GtkMenuItem*, gpointer self) { static_cast<TrayApp*>(self)->open_menu(); });
  item("Open Quillvane", [](GtkMenuItem*, gpointer self) { static_cast<TrayApp*>(self)->act("open"); });
  item("Quick note", [](GtkMenuItem*, gpointer self) { static_cast<TrayApp*>(self)->act("quick"); });
  overlay_item_ = gtk_check_menu_item_new_with_label("Show overlay");
  // The first state is set before the handler is connected; afterwards it would count as a toggle
  // and flip the saved setting.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(overlay_item_), tray::read_prefs(tray_.prefs_file()));
  g_signal_connect(overlay_item_, "toggled", G_CALLBACK(+[](GtkCheckMenuItem*, gpointer self) {
                     auto* app = static_cast<TrayApp*>(self);
                     if (!app->syncing_overlay_item_) app->act("overlay");
                   }),
                   this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), overlay_item_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  item("Quit", [](GtkMenuItem*, gpointer self) { static_cast<TrayApp*>(self)->act("quit"); });
  gtk_widget_show_all(menu);
  // The indicator does not tell where its icon is, but its menu opens where the icon was clicked:
  // the pointer then stands for the icon when the status item is chosen from it, with the pointer
  // over the menu by now.
  g_signal_connect(gtk_widget_get_toplevel(menu), "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     // Kept in GTK's unscaled pixels; open_menu multiplies it by the scale.
                     static_cast<TrayApp*>(self)->clicked_ = pointer();
                     if (selftest()) {
                       std::printf("QVTRAY {\"event\":\"shown\",\"window\":\"icon-menu\"}\n");
                       std::fflush(stdout);
                     }
                     return FALSE;
                   }),
                   this);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  // A middle click on the icon activates the status item without opening the menu.
  app_indicator_set_secondary_activate_target(indicator_, status);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);

  // Started once the indicator exists, because the thread's updates set its title.
  status_ = std::thread([this] { status_loop(); });
  // open_menu does nothing without this window, so it is made ahead of the first click.
  make_window("menu");
  show_overlay(tray::read_prefs(tray_.prefs_file()));

  keybinder_init();
  struct Key {
    const char* keys;
    const char* shown;
  };
  for (const Key key : {Key{kQuickKeys, "Ctrl+Alt+N"}, Key{kDictateKeys, "Ctrl+Alt+M"}}) {
    const bool taken = keybinder_bind(
        key.keys,
        [](const char* keystring, void* self) {
          auto* app = static_cast<TrayApp*>(self);
          // The key's own time, so that the window manager gives the quick window the focus.
          app->event_time_ = keybinder_get_current_event_time();
          // One function serves both shortcuts and tells them apart by the string each was bound
          // with.
          if (std::string_view(keystring) == kDictateKeys) {
            app->tray_.request_dictation();
            app->open_quick_dictating();
          } else {
            app->open_quick();
          }
        },
        this);
    // A shortcut that is taken doesn't stop the tray; the menu still opens the quick window.
    if (!taken) say(std::string("couldn't take ") + key.shown + ": another program holds it");
  }
  if (selftest()) {
    // Ready once the X server holds the shortcuts' grabs, so that a key pressed now reaches them.
    gdk_display_sync(gdk_display_get_default());
    std::printf("QVTRAY {\"event\":\"ready\"}\n");
    std::fflush(stdout);
  }
  return {};
}

void TrayApp::quit(int code) {
  // Set before the loop ends, since main returns this code once gtk_main is done.
  exit_code_ = code;
  gtk_main_quit();
}

void TrayApp::act(std::string_view action) {
  if (action == "open") {
    std::optional<fs::path> program = tray_.app_path();
    // The path the tray already has comes first; the launch record in the configuration folder is
    // read only when there is none.
    if (!program) {
      if (auto launch = lib::read_launch(tray_.config_dir())) program = launch->app;
    }
    if (!program) {
      say("the app hasn't said where it is yet");
      return;
    }
    platform::UniqueFd nothing(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (auto started = platform::spawn_detached(*program, {}, nothing); !started) {
      say("couldn't open " + program->string() + ": " + started.error().message());
    }
  } else if (action == "quit") {
    quit(0);
  } else if (action == "quick") {
    spawn_quick();
  } else if (action == "overlay") {
    // The new value is the opposite of the saved one, not of the check mark. The mark is then set
    // to match with the flag raised, because setting it emits "toggled" and would otherwise bring
    // control back here.
    const bool on = !tray::read_prefs(tray_.prefs_file());
    if (auto saved = tray::write_prefs(tray_.prefs_file(), {on}); !saved) {
      say("couldn't save the overlay setting: " + saved.error().text());
    }
    syncing_overlay_item_ = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(overlay_item_), on);
    syncing_overlay_item_ = false;
    show_overlay(on);
  }
}

void TrayApp::hide(std::string_view label) {
  TrayWindow* w = window(label);
  if (!w) return;
  // Recording is always visible: the quick window does not go away while it listens.
  if (label == "quick" && tray_.dictation()) tray_.dictation()->stop();
  // Hiding keeps the page loaded, so its contents are still there at the next opening.
  gtk_widget_hide(GTK_WIDGET(w->window));
  report("hidden", *w);
}

std::expected<void, std::string> TrayApp::fit_menu(std::string_view label, std::uint32_t width, std::uint32_t height) {
  TrayWindow* w = window(label);
  if (!w) return std::unexpected("no window " + std::string(label));
  auto placed = place_menu(*w, width, height);
  if (placed) report("fitted", *w);
  return placed;
}

std::expected<void, std::string> TrayApp::place_menu(TrayWindow& menu, std::uint32_t width, std::uint32_t height) {
  const int s = menu.scale();
  // Resized even when the icon's place isn't known yet: the size stays in menu.place, and
  // open_menu uses it for the first real placement.
  menu.resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  if (!icon_) return std::unexpected("the tray icon's place isn't known yet");
  // The icon is kept in physical pixels but GDK looks monitors up in unscaled ones: at scale 2, x
  // 3800 is looked up as 1900.
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), icon_->x / s, icon_->y / s);
  std::optional<tray::Rect> bounds;
  if (monitor) {
    GdkRectangle r{};
    // The bounds are the whole monitor with its panels, unlike the pill's, which come from the
    // work area.
    gdk_monitor_get_geometry(monitor, &r);
    bounds = tray::Rect{r.x * s, r.y * s, r.width * s, r.height * s};
  }
  menu.move(tray::menu_position(*icon_, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), bounds));
  return {};
}

std::expected<void, std::string> TrayApp::fit_pill(std::string_view label, std::uint32_t width, std::uint32_t height) {
  TrayWindow* w = window(label);
  if (!w) return std::unexpected("no window " + std::string(label));
  const bool on = tray::read_prefs(tray_.prefs_file());
  // Sized before it is moved, because the position below is worked out from the new width and
  // height.
  w->resize(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  if (GdkMonitor* monitor = primary_monitor()) {
    const Area area = area_of(monitor);
    w->move(tray::pill_position(area.rect, area.scale, w->place.width, w->place.height));
  }
  // With the setting off and the microphone closed the pill is fitted but not shown by this call.
  if (on || tray_.microphone_open()) {
    gtk_widget_show(GTK_WIDGET(w->window));
    report("shown", *w);
  }
  return {};
}

// Brings the pill in line with the setting and the microphone, and can be called again at any
// time. With the setting off, an open microphone shows it, and the call after the microphone
// closes hides it.
void TrayApp::show_overlay(bool setting) {
  const bool listening = tray_.microphone_open();
  const bool on = setting || listening;
  TrayWindow* pill = window("pill");
  if (!pill) {
    // A pill that was never wanted is never made, which spares its page and web view.
    if (!on) return;
    pill = &make_window("pill");
    // Its page fits, places and shows it once loaded; an open microphone shows it at once.
    if (!listening) return;
  }
  if (!on) {
    gtk_widget_hide(GTK_WIDGET(pill->window));
    report("hidden", *pill);
    return;
  }
  if (GdkMonitor* monitor = primary_monitor()) {
    const Area area = area_of(monitor);
    pill->move(tray::pill_position(area.rect, area.scale, pill->place.width, pill->place.height));
  }
  gtk_widget_show(GTK_WIDGET(pill->window));
  report("shown", *pill);
}

void TrayApp::microphone_changed() {
  // Read when it runs, not when it was asked: the last of these sees the last change.
  on_main([this] { show_overlay(tray::read_prefs(tray_.prefs_file())); });
}

void TrayApp::spawn_quick() {
  on_main([this] { open_quick(); });
}

std::expected<TrayWindow*, std::string> TrayApp::quick_window() {
  // Only a new window is sized and placed, on the monitor under the pointer. Later openings leave
  // it where the person last put it.
  TrayWindow* w = window("quick");
  if (!w) {
    w = &make_window("quick");
    const tray::Point at = pointer();
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), at.x, at.y);
    if (!monitor) monitor = primary_monitor();
    if (monitor) {
      const Area area = area_of(monitor);
      const auto r = tray::quick_window_rect(area.rect, area.scale);
      // The rectangle is in physical pixels: at scale 2 a width of 1200 becomes 600 for GTK.
      gtk_window_set_default_size(w->window, r.width / area.scale, r.height / area.scale);
      w->resize(r.width, r.height);
      w->move({r.x, r.y});
    } else {
      gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    }
  }
  // A minimized window would stay minimized if it were only shown.
  gtk_window_deiconify(w->window);
  gtk_widget_show(GTK_WIDGET(w->window));
  // The key's time serves one opening and is then reset. An old time left here could make the
  // window manager refuse the focus when the window is next opened from the menu.
  gtk_window_present_with_time(w->window, std::exchange(event_time_, GDK_CURRENT_TIME));
  report("shown", *w);
  emit_all("quick-open", "null");
  return w;
}

void TrayApp::open_quick() {
  TrayWindow* w = window("quick");
  // The shortcut hides the window only when it is in front; one that is visible behind others is
  // brought forward instead.
  if (w && w->visible() && w->focused()) {
    hide("quick");
    return;
  }
  if (auto shown = quick_window(); !shown) say("couldn't open the quick note: " + shown.error());
}

void TrayApp::open_quick_dictating() {
  // Unlike open_quick this never hides the window, so pressing the key in a focused quick window
  // still reaches the event below.
  if (auto shown = quick_window(); !shown) {
    say("couldn't open the quick note: " + shown.error());
    return;
  }
  // quick_window has already queued "quick-open", so each page gets that event first.
  emit_all("quick-dictate", "null");
}

void TrayApp::open_menu() {
  TrayWindow* w = window("menu");
  if (!w) return;
  const int s = w->scale();
  if (auto icon = embedded_icon()) {
    // The origin is scaled along with the size, so the whole rectangle is in physical pixels as
    // place_menu expects.
    icon_ = tray::Rect{icon->x * s, icon->y * s, icon->width * s, icon->height * s};
  } else {
    // Where the icon's own menu was opened; else (a tray host that draws the indicator's menu
    // itself, or the middle click on the icon) the pointer, which is on the icon then.
    const tray::Point at = clicked_.value_or(pointer());
    // The pointer stands in as an icon of one pixel: at scale 2, a click at 1900, 10 becomes 3800,
    // 20.
    icon_ = tray::Rect{at.x * s, at.y * s, 1, 1};
  }
  // The size passed is the one the window has: the first size from spec_of, or the last one its
  // page asked for through fit_menu.
  if (auto placed = place_menu(*w, static_cast<std::uint32_t>(w->place.width), static_cast<std::uint32_t>(w->place.height));
      !placed) {
    say("couldn't open the menu: " + placed.error());
    return;
  }
  gtk_widget_show(GTK_WIDGET(w->window));
  // The keys go to the page once the window has the keyboard.
  gtk_widget_grab_focus(GTK_WIDGET(w->view));
  gtk_window_present(w->window);
  report("shown", *w);
  emit_all("menu-open", "null");
}

// Runs on its own thread until the destructor sets the flag or a replacement takes over. It reads
// files and compares here, and leaves the indicator and the windows to functions given to on_main.
void TrayApp::status_loop() {
  const fs::path config = tray_.config_dir();
  const auto data = tray_.data_dir();
  // Read before the loop so that the first round reports a theme only if it has changed since.
  auto theme = tray::read_theme(config);
  for (;;) {
    // The replacement is started before this tray quits; it waits at tray.lock until this process
    // lets go. If it can't be started, the tray carries on and tries again in the next round.
    if (auto other = tray::replacement_tray(config, tray::version(), "/proc/self/exe")) {
      platform::UniqueFd nothing(::open("/dev/null", O_WRONLY | O_CLOEXEC));
      if (auto started = platform::spawn_detached(*other, {}, nothing)) {
        on_main([this] { quit(0); });
        return;
      } else {
        say("couldn't start " + other->string() + ": " + started.error().message());
      }
    }
    const auto snapshot = tray::agents_snapshot(data, config);
    const auto cortex = tray::current_cortex(config);
    const auto status = tray::status_lines(snapshot, cortex ? *cortex : fs::path());
    // Only a change is sent on, so an idle tray doesn't wake its menu page every three seconds.
    if (tray_.last_status() != status) {
      // The status is captured by copy, as this round may be over before the function runs.
      on_main([this, status] {
        app_indicator_set_title(indicator_, tray::tooltip(status).c_str());
        if (TrayWindow* menu = window("menu")) menu->outbox->event("tray-status", json::write_compact(tray::to_json(status)));
      });
      tray_.store_status(status);
    }
    auto now = tray::read_theme(config);
    if (!tray::same_theme(now, theme)) {
      // A theme that can't be read or is gone reaches the pages as null.
      const std::string payload = now ? json::write_compact(*now) : "null";
      on_main([this, payload] { emit_all("tray-theme", payload); });
      theme = std::move(now);
    }
    std::unique_lock lock(stop_mutex_);
    // The flag is tested before sleeping too, so a stop requested during the round ends the loop
    // at once instead of after three seconds.
    if (stop_wake_.wait_for(lock, std::chrono::seconds(3), [&] { return stopping_; })) return;
  }
}

}  // namespace qv::app
