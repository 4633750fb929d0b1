// quillvane_app: the desktop application. One GTK window (frameless, 1280 x 820, at least
// 720 x 480, painted #0a0a0a before the page draws) holding a WebKitGTK view of the page the
// program carries (quillvane://app/index.html), with the bridge between the page and the command
// layer. A second start presents the first window and exits (GApplication's single instance).
// The page draws the window's title bar and its controls; closing (its Close button, Ctrl+Q, the
// window manager) lets the page save first.
// The page may navigate only within the app's own origin; links leave through open_url.
// While the window is minimised its web view is hidden, so the page draws nothing. The window's
// icon comes from the PNG icons the program carries, which start-up also puts, with a `.desktop`
// entry, into the user's data folder for the desktop's launcher and window list.
//
// Environment: QUILLVANE_APP_PAGE names another stored page to open (the bridge test page is
// /__test/index.html); QUILLVANE_APP_SELFTEST=1 writes the page's console to standard output,
// adds a probe that reports when the shell is drawn and enables the bridge test page's channel
// flood, and reports each change of the web view's visibility ("QVVIEW " and JSON); with it,
// QUILLVANE_APP_TEST_SCRIPT names a script file put into every page, for tests that drive the
// application through the page's bridge;
// QUILLVANE_DEV_SERVER (debug builds only) loads the front-end's development server
// instead of the stored page.
//
// The application's end closes its terminal panes and waits for their shells and jobs to end.
// An installed update ends the application and starts the new one in this process, with the same
// arguments, once the application has given up its single-instance name. `quillvane_app
// --rollback` puts back the version the last update replaced, and ends.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "assets.h"
#include "base/notice.h"
#include "base/read_file.h"
#include "bridge.h"
#include "page_link.h"
#include "desktop/app_state.h"
#include "core/folders.h"
#include "desktop/desktop_entry.h"
#include "desktop/updates.h"
#include "platform/memory.h"

namespace {

constexpr const char* kOrigin = "quillvane://app/";

struct App {
  GtkWindow* window = nullptr;  // none once destroyed
  WebKitWebView* view = nullptr;
  std::unique_ptr<qv::app::Bridge> bridge;
  std::string dev_server;  // empty unless a debug build loads the development server
  std::filesystem::path restart_into;  // set by an installed update: the program started at the end
  // Closing asks the page first, so that what it has not saved yet is saved; see ask_page_to_close.
  bool close_asked = false;
};

// How long a close waits for the page to save and close the window itself: a save reaches the
// engine, which a loaded machine can hold up for seconds.
constexpr guint kCloseWaitSeconds = 10;

gboolean close_after_waiting(gpointer data) {
  auto* app = static_cast<App*>(data);
  if (app->window) gtk_window_close(app->window);
  return G_SOURCE_REMOVE;
}

// The first request to close the window (the title bar's Close, Ctrl+Q, the window manager) tells
// the page "close-requested" and keeps the window; the page saves what it holds and closes the
// window again, which then closes. A page that does not answer is not waited for longer than
// kCloseWaitSeconds, and a second request from the window manager closes at once.
gboolean ask_page_to_close(GtkWidget*, GdkEvent*, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (app->close_asked) return FALSE;
  app->close_asked = true;
  app->bridge->emit("close-requested", "null");
  g_timeout_add_seconds(kCloseWaitSeconds, close_after_waiting, app);
  return TRUE;
}

// Ctrl+Q: closes the window, which ends the application; a repeat while the page is saving waits
// with it.
void quit(GSimpleAction*, GVariant*, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (app->window && !app->close_asked) gtk_window_close(app->window);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string start_uri(const App& app) {
  if (!app.dev_server.empty()) return app.dev_server;
  std::string page = env("QUILLVANE_APP_PAGE");
  if (page.empty() || page.front() != '/') page = "/index.html";
  return std::string(kOrigin) + page.substr(1);
}

// Only the app's own pages (and a debug build's development server) load in the window.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool own = uri.starts_with(kOrigin) || (!app->dev_server.empty() && uri.starts_with(app->dev_server));
  if (own) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// The page asks for no device or notification: dictation records through the application.
gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// A script run at the start of every top-level page.
void add_script_text(WebKitUserContentManager* manager, const std::string& text) {
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// A stored script, run at the start of every top-level page.
void add_script(WebKitUserContentManager* manager, std::string_view path) {
  add_script_text(manager, qv::app::asset(path).value_or(""));
}

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The icons the program carries, at each size.
std::vector<qv::desktop::Icon> carried_icons() {
  std::vector<qv::desktop::Icon> out;
  for (int size : kIconSizes) {
    if (auto png = qv::app::asset("/__icons/quillvane-" + std::to_string(size) + ".png")) out.push_back({size, std::move(*png)});
  }
  return out;
}

// The window's icons (the window list and the task switcher pick the size they need).
void set_window_icons(GtkWindow* window) {
  GList* pixbufs = nullptr;
  for (const auto& icon : carried_icons()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    bool read = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(icon.png.data()), icon.png.size(), nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) pixbufs = g_list_append(pixbufs, g_object_ref(pixbuf));
    }
    g_object_unref(loader);
  }
  gtk_window_set_icon_list(window, pixbufs);
  g_list_free_full(pixbufs, g_object_unref);
}

// Whether the window was minimised when last seen; one for the process, as the window is.
std::atomic<bool> last_minimised{false};

// A window-state change: the first one that finds the window minimised hides the web view, the
// first one that finds it shown again shows it; the others change nothing.
gboolean follow_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* app = static_cast<App*>(data);
  if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
    bool maximized = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    app->bridge->emit("window-state", maximized ? "{\"maximized\":true}" : "{\"maximized\":false}");
  }
  const bool minimised = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (last_minimised.exchange(minimised) != minimised && app->view) {
    gtk_widget_set_visible(GTK_WIDGET(app->view), !minimised);
  }
  return FALSE;
}

void build_window(GtkApplication* application, App& app) {
  WebKitWebContext* context = webkit_web_context_get_default();
  qv::app::register_scheme(
      context,
      [](WebKitURISchemeRequest* request, gpointer data) { static_cast<App*>(data)->bridge->handle_scheme(request); },
      &app);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  add_script(manager, "/__bridge.js");
  if (env("QUILLVANE_APP_SELFTEST") == "1") {
    add_script(manager, "/__test/shell_probe.js");
    // A test's own script, which drives the application through the page's bridge.
    if (const std::string file = env("QUILLVANE_APP_TEST_SCRIPT"); !file.empty()) {
      if (auto text = qv::lib::read_file(file)) add_script_text(manager, *text);
    }
  }

  WebKitSettings* settings = webkit_settings_new();
  qv::app::paint_for_this_machine(settings);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, env("QUILLVANE_DEVTOOLS") == "1");
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, env("QUILLVANE_APP_SELFTEST") == "1");

  app.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                          manager, "settings", settings, nullptr));
  g_object_unref(settings);
  GdkRGBA background{10 / 255.0, 10 / 255.0, 10 / 255.0, 1.0};
  webkit_web_view_set_background_color(app.view, &background);

  app.window = GTK_WINDOW(gtk_application_window_new(application));
  gtk_window_set_title(app.window, "Quillvane");
  gtk_window_set_decorated(app.window, FALSE);
  gtk_window_set_default_size(app.window, 1280, 820);
  GdkGeometry hints{};
  hints.min_width = 720;
  hints.min_height = 480;
  gtk_window_set_geometry_hints(app.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #0a0a0a; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(decide_policy), &app);
  g_signal_connect(app.view, "permission-request", G_CALLBACK(refuse_permission), nullptr);
  g_signal_connect(app.view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     static_cast<App*>(data)->bridge->remember_press(e);
                     return FALSE;
                   }),
                   &app);
  g_signal_connect(app.window, "window-state-event", G_CALLBACK(follow_window_state), &app);
  set_window_icons(app.window);

  g_signal_connect(app.window, "delete-event", G_CALLBACK(ask_page_to_close), &app);
  g_signal_connect(app.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<App*>(data)->window = nullptr; }),
                   &app);
  GSimpleAction* quit_action = g_simple_action_new("quit", nullptr);
  g_signal_connect(quit_action, "activate", G_CALLBACK(quit), &app);
  g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(quit_action));
  g_object_unref(quit_action);
  const char* quit_keys[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(application, "app.quit", quit_keys);

  app.bridge->attach(app.window, app.view, manager);
  g_object_unref(manager);
  webkit_web_view_load_uri(app.view, start_uri(app).c_str());
  gtk_widget_show_all(GTK_WIDGET(app.window));
  // (After the first showing, so that only later changes are reported.)
  if (env("QUILLVANE_APP_SELFTEST") == "1") {
    g_signal_connect(app.view, "notify::visible", G_CALLBACK(+[](GObject* view, GParamSpec*, gpointer) {
                       std::printf("QVVIEW {\"visible\":%s}\n", gtk_widget_get_visible(GTK_WIDGET(view)) ? "true" : "false");
                       std::fflush(stdout);
                     }),
                     nullptr);
  }
}

void activate(GtkApplication* application, gpointer data) {
  auto& app = *static_cast<App*>(data);
  if (app.window) {  // a second start: this window comes to the front
    gtk_window_deiconify(app.window);
    gtk_widget_show(GTK_WIDGET(app.window));
    gtk_window_present(app.window);
    return;
  }
  app.bridge = std::make_unique<qv::app::Bridge>(
      // On the bridge's thread, never the window's: installing the side programs asks an
      // installed quillvane its version.
      [](qv::desktop::WindowShell& shell) {
        const auto places = qv::desktop::SidePlaces::of_this_process();
        if (auto data_home = qv::desktop::user_data_home(); data_home && places.app) {
          if (auto entry = qv::desktop::install_desktop_entry(*data_home, *places.app, carried_icons()); !entry) {
            qv::notice("couldn't write the desktop entry: " + entry.error().message());
          }
        }
        return qv::desktop::set_up(shell, {.side = places, .release = {QUILLVANE_DOWNLOAD_BASE, QUILLVANE_RELEASE_KEY}});
      },
      [application](std::string error) {
        qv::notice("couldn't start: " + error);
        g_application_quit(G_APPLICATION(application));
      },
      [application, &app](std::filesystem::path program) {
        app.restart_into = std::move(program);
        g_application_quit(G_APPLICATION(application));
      });
  build_window(application, app);
}

// Gives up the application's name on the session bus at once, so that the program started next
// is the one instance rather than a second start of this one.
void release_name(GtkApplication* application) {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(application));
  if (!bus) return;
  GVariant* released = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "ReleaseName",
                                                   g_variant_new("(s)", qv::desktop::kAppId), G_VARIANT_TYPE("(u)"),
                                                   G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (released) g_variant_unref(released);
}

int roll_back() {
  const auto places = qv::desktop::SidePlaces::of_this_process();
  const auto data = qv::core::data_dir();
  if (!places.app_folder || !data) {
    qv::notice("there's no data folder to find the earlier version in");
    return 1;
  }
  auto back = qv::desktop::roll_back_app({{QUILLVANE_DOWNLOAD_BASE, QUILLVANE_RELEASE_KEY}, "", *places.app_folder, *data});
  if (!back) {
    qv::notice(back.error());
    return 1;
  }
  std::printf("Rolled back: Quillvane %s is back.\n", back->c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // Assets decompressed for the page and large replies are freed at once rather than kept in
  // the allocator's heaps.
  qv::platform::return_large_blocks_at_once();
  if (argc == 2 && std::string_view(argv[1]) == "--rollback") return roll_back();
  // The application and its bridge live until the process ends: its threads (the engine follower,
  // commands waiting for the host) are not waited for at exit.
  auto* app = new App();
#ifndef NDEBUG
  app->dev_server = env("QUILLVANE_DEV_SERVER");
#endif
  // The window's class is the application's identifier, which its desktop entry names.
  g_set_prgname(qv::desktop::kAppId);
  GtkApplication* application = gtk_application_new(qv::desktop::kAppId, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(application, "activate", G_CALLBACK(activate), app);
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  // The terminals' shells end with the application, also before a restart into an update: one
  // that ignores the hang-up (or runs a job that does) would outlive it.
  if (app->bridge) app->bridge->shut_down_terminals();
  if (!app->restart_into.empty()) {
    release_name(application);
    std::fflush(stdout);
    ::execv(app->restart_into.c_str(), argv);
    qv::notice("couldn't start " + app->restart_into.string() + ": " + std::strerror(errno));
  }
  g_object_unref(application);
  std::fflush(stdout);
  std::_Exit(status);
}
