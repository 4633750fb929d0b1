// The real quillvane_app under a virtual X server with a session bus of its own, showing the
// bridge test page it carries (the page reports each check of the bridge on its console, which
// the application writes to standard output in this mode) and its own page, the shell, whose
// probe reports when it is drawn and which dialog is open while keys are pressed in the window.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/support/app_run.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The checks the page reported: name -> (ok, detail as JSON text).
std::map<std::string, std::pair<bool, std::string>> page_checks(const std::string& log) {
  std::map<std::string, std::pair<bool, std::string>> out;
  for (const auto& text : reports(log, "QVTEST")) {
    auto v = json::parse(text);
    if (!v || !v->is_object()) continue;
    out[(*v)["check"].get<std::string>()] = {(*v)["ok"].get<bool>(), (*v)["detail"].dump()};
  }
  return out;
}

const std::string app = app_program();

TEST(App, BridgeWorksThroughTheRealWindow) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  fs::path cortex = dir / "Cortex";
  auto env = app_env(dir.path());
  env["QUILLVANE_APP_PAGE"] = "/__test/index.html";
  pid_t first = session.start({app}, env, dir / "app.log");
  ASSERT_GT(first, 0);

  auto log = wait_for_text(dir / "app.log", "QVTEST-READY", 90s);
  ASSERT_TRUE(log) << "the page did not finish its checks";
  auto checks = page_checks(*log);
  for (const char* name : {"secure-context", "inline-script-refused", "invoke", "error-sentence", "channel-order",
                           "raw-bytes", "window-operations", "navigation-refused"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(checks.contains(name)) << *log;
    EXPECT_TRUE(checks[name].first) << checks[name].second;
  }
  EXPECT_EQ(checks["invoke"].second, "\"" + cortex.string() + "\"");
  EXPECT_EQ(checks["error-sentence"].second, "\"not a web link: file:///etc/passwd\"");
  EXPECT_EQ(checks["channel-order"].second, "\"1000 messages in order\"");

  // A note written into the cortex by something else reaches the page as cortex-changed (the
  // engine follower may still be connecting when the page is ready: a later note then shows it).
  bool seen = false;
  for (int i = 1; i <= 3 && !seen; ++i) {
    std::string name = "Written elsewhere " + std::to_string(i) + ".md";
    std::ofstream(cortex / name) << "# Written elsewhere\n";
    seen = wait_for_text(dir / "app.log", name, 15s).has_value();
  }
  EXPECT_TRUE(seen) << *wait_for_text(dir / "app.log", "", 0ms);

  // A second start hands over to the first window and ends.
  pid_t second = session.start({app}, env, dir / "second.log");
  EXPECT_EQ(session.wait(second, 30s), 0);
  EXPECT_EQ(session.wait(first, 0ms), std::nullopt);  // the first one still runs

  EXPECT_TRUE(session.screenshot(artefacts() / "app-window.png"));
  stop_app(session, first, dir.path());
}

// Waits until the probe has reported `count` dialog changes; the last one then.
std::string dialog_after(const fs::path& log, std::size_t count) { return report_after(log, "QVDIALOG", count); }

// Whether the screen shows a dialog over the empty notes pane: that stretch of the pane (below
// its tab strip, above its hint) is one flat colour unless a dialog covers it. The page reports a
// change when its frame is made; WebKit may put it on the screen up to a second or so later
// (compositing in software under Xvfb), so the screen is watched until it agrees. The last
// screenshot is kept as `keep`.
bool screen_shows_dialog(GuiSession& session, const fs::path& dir, bool dialog, const fs::path& keep) {
  for (int i = 0; i < 60; ++i) {
    fs::path shot = dir / "screen.png";
    fs::path spread = dir / "spread.txt";
    fs::remove(spread);
    if (!session.screenshot(shot)) return false;
    pid_t measure = session.start(
        {"convert", shot.string(), "-crop", "450x200+400+150", "-format", "%[fx:standard_deviation]", "info:"}, {},
        spread);
    if (session.wait(measure, 30s) != 0) return false;
    std::ifstream in(spread);
    double deviation = -1;
    in >> deviation;
    if ((deviation > 0.01) == dialog) {
      fs::copy_file(shot, keep, fs::copy_options::overwrite_existing);
      return true;
    }
    std::this_thread::sleep_for(200ms);
  }
  return false;
}

TEST(App, DrawsTheShellAndAnswersTheKeyboard) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  dir.write("config/settings.json", R"({"user_name": "Ann"})");
  pid_t pid = session.start({app}, app_env(dir.path()), dir / "app.log");
  ASSERT_GT(pid, 0);

  auto log = wait_for_text(dir / "app.log", "QVSHELL {", 90s);
  ASSERT_TRUE(log) << "the shell was not drawn";
  auto report = json::parse(reports(*log, "QVSHELL").at(0));
  ASSERT_TRUE(report && report->is_object()) << *log;
  auto& r = *report;
  EXPECT_EQ(r["errors"].dump(), "[]");
  EXPECT_EQ(r["panes"].get<std::int64_t>(), 2);  // the notes pane and the graph's
  EXPECT_TRUE(r["cortex"].get<std::string>().starts_with("Cortex: Cortex. ")) << r.dump();
  EXPECT_TRUE(r["theme"] == json::Value("light") || r["theme"] == json::Value("dark")) << r.dump();

  // Someone who has a name but has seen no version's notes gets What's new; keys typed into the
  // real window close it, and open and close the command palette.
  const fs::path out = dir / "app.log";
  EXPECT_EQ(dialog_after(out, 1), "\"What's new\"");
  auto press = [&](const char* keys) { return testing::press(session, dir.path(), keys); };
  EXPECT_TRUE(screen_shows_dialog(session, dir.path(), true, artefacts() / "app-whats-new.png"));
  ASSERT_EQ(press("Escape"), 0) << "xdotool is missing or found no window";
  EXPECT_EQ(dialog_after(out, 2), "null");
  EXPECT_TRUE(screen_shows_dialog(session, dir.path(), false, artefacts() / "app-shell.png"));
  ASSERT_EQ(press("ctrl+p"), 0);
  EXPECT_EQ(dialog_after(out, 3), "\"Command palette\"");
  EXPECT_TRUE(screen_shows_dialog(session, dir.path(), true, artefacts() / "app-palette.png"));
  ASSERT_EQ(press("Escape"), 0);
  EXPECT_EQ(dialog_after(out, 4), "null");
  EXPECT_TRUE(screen_shows_dialog(session, dir.path(), false, dir / "closed.png"));
  stop_app(session, pid, dir.path());
}

}  // namespace
}  // namespace qv::testing
