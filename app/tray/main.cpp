// quillvane-tray: the notification-area companion of Quillvane. One per user (an flock on
// tray.lock in the configuration folder; a second start waits up to 10 s for it and then ends
// quietly), it shows the cortex the desktop application has open and whether agents use it, opens
// the application, and takes quick notes (Ctrl+Alt+N) and dictation (Ctrl+Alt+M) through the
// shared host. `--app <path>` names the application to open.
//
// Environment: QUILLVANE_APP_SELFTEST=1 writes the pages' console and one "QVTRAY " JSON line per
// window shown, hidden or set moving (with its place in physical pixels) and per page refused
// (another page, a new window, a dropped file) to standard output, and with it
// QUILLVANE_APP_TEST_SCRIPT names a script put into every page, for tests that drive the tray
// through its pages' bridge.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/folders.h"
#include "platform/file_lock.h"
#include "program.h"
#include "tray/tray.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto config = qv::core::config_dir();
  if (!config) {
    std::fprintf(stderr, "quillvane-tray: no config folder\n");
    return 0;
  }
  auto lock = qv::lib::lock_file(*config / "tray.lock", std::chrono::seconds(10));
  if (!lock) {
    std::fprintf(stderr, "quillvane-tray: couldn't lock tray.lock: %s\n", lock.error().message().c_str());
    return 0;
  }
  if (!*lock) return 0;  // another tray runs
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "error while starting Quillvane's tray: no display\n");
    return 101;
  }
  const auto data = qv::core::data_dir();
  qv::tray::Tray tray(*config, qv::tray::app_argument(args), data, qv::tray::engine_hosts(data));
  qv::app::TrayApp program(tray);
  if (auto ready = program.set_up(); !ready) {
    std::fprintf(stderr, "error while starting Quillvane's tray: %s\n", ready.error().c_str());
    return 101;
  }
  // Ended by the session (SIGTERM, SIGHUP) or a terminal (SIGINT), the tray goes the way its
  // menu's Quit does, so that it takes its icon's folder away with it.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal, +[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  }
  gtk_main();
  return program.exit_code();
}
