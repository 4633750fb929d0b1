// The tray program's windows and actions over GTK: the notification-area icon (Ayatana
// AppIndicator, whose menu holds the tray's actions and opens the status menu), the three
// frameless WebKitGTK windows (the status menu, the overlay pill and the quick note) with their
// pages' bridge, the global shortcuts Ctrl+Alt+N and Ctrl+Alt+M (keybinder), and the status
// thread. Everything that touches a window runs on the window's thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tray/commands.h"
#include "tray/placement.h"
#include "tray/tray.h"

typedef struct _AppIndicator AppIndicator;

namespace qv::app {

class Outbox;

class TrayWindow;

class TrayApp final : public tray::TrayProgram {
 public:
  explicit TrayApp(tray::Tray& tray);
  ~TrayApp() override;

  // The icon, the status thread, the menu window, the overlay, the shortcuts; the error ends the
  // start-up.
  std::expected<void, std::string> set_up();
  // The exit status asked for (quit, hand-over).
  int exit_code() const { return exit_code_; }

  // tray::TrayProgram
  void act(std::string_view action) override;
  void hide(std::string_view window) override;
  std::expected<void, std::string> fit_menu(std::string_view window, std::uint32_t width, std::uint32_t height) override;
  std::expected<void, std::string> fit_pill(std::string_view window, std::uint32_t width, std::uint32_t height) override;
  void spawn_quick() override;
  void microphone_changed() override;

  // The shortcut handlers.
  void open_quick();
  void open_quick_dictating();
  // Shows the status menu at the tray icon.
  void open_menu();

  // A page's command (window's thread).
  void on_message(TrayWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
  void emit_all(std::string_view event, std::string_view payload);

 private:
  TrayWindow* window(std::string_view label);
  TrayWindow& make_window(std::string_view label);
  std::expected<TrayWindow*, std::string> quick_window();
  // Sizes the menu and stands it on the tray icon; fails while the icon's place is unknown.
  std::expected<void, std::string> place_menu(TrayWindow& menu, std::uint32_t width, std::uint32_t height);
  // Shows or hides the pill for the overlay setting; it shows while a microphone is open.
  void show_overlay(bool setting);
  void quit(int code);
  void status_loop();
  void report(std::string_view what, TrayWindow& window);

  tray::Tray& tray_;
  tray::TrayDispatcher dispatcher_;
  WebKitWebContext* context_ = nullptr;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* overlay_item_ = nullptr;
  bool syncing_overlay_item_ = false;
  std::string icon_dir_;
  std::map<std::string, std::unique_ptr<TrayWindow>, std::less<>> windows_;
  std::optional<tray::Rect> icon_;  // where the menu was last asked for
  std::optional<tray::Point> clicked_;  // the pointer when the icon's own menu last opened (GTK pixels)
  guint32 event_time_ = GDK_CURRENT_TIME;  // of the shortcut being handled
  int exit_code_ = 0;

  std::mutex stop_mutex_;
  std::condition_variable stop_wake_;
  bool stopping_ = false;
  std::thread status_;
};

}  // namespace qv::app
