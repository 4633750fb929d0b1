// The real quillvane_app under a virtual X server with a session bus of its own, showing the
// bridge test page it carries (the page reports each check of the bridge on its console, which
// the application writes to standard output in this mode) and its own page, the shell, whose
// probe reports when it is drawn, which dialog is open while keys are pressed in the window, and
// where the title bar's window controls are while the window is moved, maximised, minimised and
// closed with the mouse under a window manager.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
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

// Whether the graph pane of an empty cortex, drawn first under a dialog, shows as light or as
// dark as the notes pane beside it (an opaque drawing nobody drew on shows black), in the lower
// middle of each, away from their texts. The screen may lag the page: it is watched a while.
bool graph_pane_matches_notes(GuiSession& session, const fs::path& dir, const json::Value& report) {
  auto lower_middle = [&](const fs::path& shot, const json::Value& r) {
    auto at = [&](const char* k) { return static_cast<int>(r[k].get<std::int64_t>()); };
    return brightness(session, shot, at("x") + at("w") / 4, at("y") + at("h") * 5 / 8, at("w") / 2, at("h") / 4);
  };
  for (int i = 0; i < 50; ++i) {
    fs::path shot = dir / "panes.png";
    if (!session.screenshot(shot)) return false;
    double graph = lower_middle(shot, report["graph"]);
    double notes = lower_middle(shot, report["notes"]);
    if (graph >= 0 && notes >= 0 && std::abs(graph - notes) < 0.15) return true;
    if (i == 49) std::cerr << "graph pane " << graph << ", notes pane " << notes << "\n";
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
  // The title bar names the cortex once the settings have answered, maybe after the first paint.
  EXPECT_TRUE(wait_report(dir / "app.log", "QVCORTEX",
                          [](const json::Value& v) { return v.get<std::string>().starts_with("Cortex: Cortex. "); }, 60s))
      << read_log(dir / "app.log");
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
  EXPECT_TRUE(graph_pane_matches_notes(session, dir.path(), r)) << r.dump();
  ASSERT_EQ(press("ctrl+p"), 0);
  EXPECT_EQ(dialog_after(out, 3), "\"Command palette\"");
  EXPECT_TRUE(screen_shows_dialog(session, dir.path(), true, artefacts() / "app-palette.png"));
  ASSERT_EQ(press("Escape"), 0);
  EXPECT_EQ(dialog_after(out, 4), "null");
  EXPECT_TRUE(screen_shows_dialog(session, dir.path(), false, dir / "closed.png"));
  stop_app(session, pid, dir.path());
}

// How much the screen's pixels vary inside `r` (x, y, w, h), 0 for one flat colour.
double spread_in(GuiSession& session, const fs::path& dir, const json::Value& r) {
  fs::path shot = dir / "graph-screen.png";
  if (!session.screenshot(shot)) return -1;
  auto at = [&](const char* k) { return static_cast<int>(r[k].get<std::int64_t>()); };
  // Below the settings button in the corner: only the drawing.
  return spread(session, shot, at("x"), at("y") + 48, at("w"), at("h") - 56);
}

// The memory graph of a real cortex drawn by WebGL 2 (Mesa's software renderer under Xvfb) with
// its layout on a module worker served from the application's own scheme; after its drawing
// context is lost for good a fresh drawing takes its place.
TEST(App, DrawsTheGraphOfARealCortexAndSurvivesALostDrawingContext) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  dir.write("config/settings.json", R"({"user_name": "Ann"})");
  for (int i = 0; i < 40; ++i) {
    std::string links = "[[Note " + std::to_string((i + 1) % 40) + "]] [[Note " + std::to_string(i / 5) + "]]";
    dir.write("Cortex/Note " + std::to_string(i) + ".md", "# Note " + std::to_string(i) + "\n\nSee " + links + ".\n");
  }
  auto env = app_env(dir.path());
  env["QUILLVANE_APP_PAGE"] = "/index.html#lose-graph-context";
  pid_t pid = session.start({app}, env, dir / "app.log");
  ASSERT_GT(pid, 0);
  const fs::path out = dir / "app.log";
  EXPECT_EQ(dialog_after(out, 1), "\"What's new\"");
  ASSERT_EQ(press(session, dir.path(), "Escape"), 0);

  auto first = wait_report(out, "QVGRAPH", [](const json::Value& v) { return v["n"].get<std::int64_t>() == 1; }, 90s);
  ASSERT_TRUE(first) << read_log(out);
  auto& g = *first;
  EXPECT_FALSE(g["failed"].get<bool>()) << g.dump();
  EXPECT_TRUE(g["renderer"].is_string()) << g.dump();
  EXPECT_EQ(g["errors"].dump(), "[]");
  std::cout << "graph drawn by " << g["renderer"].dump() << "\n";
  double drawn = spread_in(session, dir.path(), g["rect"]);
  EXPECT_GT(drawn, 0.01) << "the graph pane is blank";
  EXPECT_TRUE(session.screenshot(artefacts() / "app-graph.png"));

  // The probe lost the first drawing's context; the page builds a fresh one that comes to rest.
  auto second = wait_report(out, "QVGRAPH", [](const json::Value& v) { return v["n"].get<std::int64_t>() == 2; }, 60s);
  ASSERT_TRUE(second) << read_log(out);
  EXPECT_FALSE((*second)["failed"].get<bool>()) << second->dump();
  EXPECT_EQ((*second)["errors"].dump(), "[]");
  EXPECT_GT(spread_in(session, dir.path(), (*second)["rect"]), 0.01) << "the graph pane is blank after the lost context";
  EXPECT_TRUE(session.screenshot(artefacts() / "app-graph-restored.png"));
  stop_app(session, pid, dir.path());
}

std::string place_text(const std::optional<WindowPlace>& p) {
  if (!p) return "(no window)";
  return std::to_string(p->width) + "x" + std::to_string(p->height) + " at " + std::to_string(p->x) + "," +
         std::to_string(p->y);
}

// The frameless window under a real window manager, worked with the mouse through the page's own
// title bar: dragged by it, maximised by a double click, restored and maximised by its button,
// minimised and brought back, and closed.
TEST(App, TheTitleBarMovesMaximisesMinimisesAndClosesTheWindow) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  ASSERT_TRUE(session.start_window_manager()) << "openbox did not start (scripts/setup.sh installs it)";
  dir.write("config/settings.json", R"({"user_name": "Ann"})");
  const fs::path log = dir / "app.log";
  pid_t pid = session.start({app}, app_env(dir.path()), log);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_text(log, "QVSHELL {", 90s)) << "the shell was not drawn";
  ASSERT_EQ(dialog_after(log, 1), "\"What's new\"");
  ASSERT_EQ(press(session, dir.path(), "Escape"), 0) << "xdotool is missing or found no window";
  ASSERT_EQ(dialog_after(log, 2), "null");

  // The title bar as the probe reports it after its first `skip` reports, once it shows the
  // control `control` on a page `width` wide.
  auto bar = [&](std::size_t skip, const std::string& control, int width) {
    return wait_report(
        log, "QVWINDOW",
        [&](const json::Value& v) { return v["controls"].contains(control) && v["width"] == json::Value(width); }, 30s,
        skip);
  };
  auto reported = [&] { return reports(read_log(log), "QVWINDOW").size(); };
  auto at = [&](const WindowPlace& want) { return soon([&] { return window_place(session) == want; }); };
  const WindowPlace screen{0, 0, 1600, 1000};

  auto start = window_place(session);
  ASSERT_TRUE(start);
  ASSERT_EQ(start->width, 1280) << place_text(start);
  ASSERT_EQ(start->height, 820) << place_text(start);
  auto shown = bar(0, "Maximize", 1280);
  ASSERT_TRUE(shown) << read_log(log);
  const std::string bx = std::to_string((*shown)["bar"]["x"].get<int>());
  const std::string by = std::to_string((*shown)["bar"]["y"].get<int>());

  // Pressed on its title area and dragged, the window follows the pointer. The window manager
  // takes the move over once the page has asked for it: until the window moves, the pointer
  // keeps nudging it.
  ASSERT_EQ(in_window(session, dir.path(), {"mousemove", "--window", "%1", bx, by, "mousedown", "1"}), 0);
  auto pointer = session.output({"xdotool", "getmouselocation", "--shell"});
  ASSERT_TRUE(pointer);
  auto px = shell_value(*pointer, "X"), py = shell_value(*pointer, "Y");
  ASSERT_TRUE(px && py) << *pointer;
  bool moving = false;
  for (int i = 0; i < 400 && !moving; ++i) {
    session.output({"xdotool", "mousemove_relative", "--", i % 2 ? "-1" : "1", "0"});
    auto now = window_place(session);
    moving = now && (now->x != start->x || now->y != start->y);
  }
  EXPECT_TRUE(moving) << "the window did not follow the pointer: " << place_text(window_place(session));
  // (Away from the screen's edges, where the window manager holds a window back.)
  const WindowPlace moved{start->x - 100, start->y - 50, 1280, 820};
  session.output({"xdotool", "mousemove", std::to_string(*px - 100), std::to_string(*py - 50)});
  EXPECT_TRUE(at(moved)) << place_text(window_place(session)) << ", not " << place_text(moved);
  session.output({"xdotool", "mouseup", "1"});
  ASSERT_TRUE(at(moved)) << place_text(window_place(session)) << ", not " << place_text(moved);

  // Where the window does not reach, the screen shows the root window; the title bar's colour
  // is taken at the window's top left corner.
  const fs::path before = artefacts() / "app-window-moved.png";
  ASSERT_TRUE(session.screenshot(before));
  auto surface = pixel(session, before, moved.x + 3, moved.y + 3);
  auto outside = pixel(session, before, screen.width - 3, 3);
  ASSERT_TRUE(surface && outside);
  ASSERT_NE(*surface, *outside) << "the title bar has the root window's colour";

  // A double click on the title area maximises the window: it fills the screen, its title bar
  // reaches across the screen's top, and the button offers to restore it.
  std::size_t skip = reported();
  ASSERT_EQ(in_window(session, dir.path(),
                      {"mousemove", "--window", "%1", bx, by, "click", "--repeat", "2", "--delay", "80", "1"}),
            0);
  auto now = bar(skip, "Restore", screen.width);
  ASSERT_TRUE(now) << read_log(log);
  EXPECT_TRUE(at(screen)) << place_text(window_place(session));
  const fs::path after = artefacts() / "app-window-maximised.png";
  EXPECT_TRUE(soon([&] {
    return session.screenshot(after) && pixel(session, after, screen.width - 3, 3) == surface &&
           pixel(session, after, 3, 3) == surface;
  })) << "the screen does not show the title bar across its top";

  // Its button restores the window to where it was, maximises it and restores it again; each
  // time the button names what it does next.
  struct Step {
    const char* control;
    const char* then;
    WindowPlace place;
  };
  for (const Step& step : {Step{"Restore", "Maximize", moved}, Step{"Maximize", "Restore", screen},
                           Step{"Restore", "Maximize", moved}}) {
    SCOPED_TRACE(step.control);
    const json::Value& button = (*now)["controls"][step.control];
    skip = reported();
    ASSERT_EQ(click(session, dir.path(), button["x"].get<int>(), button["y"].get<int>()), 0);
    now = bar(skip, step.then, step.place.width);
    ASSERT_TRUE(now) << read_log(log);
    EXPECT_TRUE(at(step.place)) << place_text(window_place(session));
  }

  // Minimised, the window manager holds it iconic until it is brought back; meanwhile its web
  // view is hidden, so the page draws nothing, and it shows again once the window is back.
  const json::Value& minimize = (*now)["controls"]["Minimize"];
  ASSERT_EQ(click(session, dir.path(), minimize["x"].get<int>(), minimize["y"].get<int>()), 0);
  EXPECT_TRUE(soon([&] { return window_minimised(session) == true; }));
  EXPECT_EQ(report_after(log, "QVVIEW", 1), R"({"visible":false})");
  auto window = app_window(session);
  ASSERT_TRUE(window);
  session.output({"xdotool", "windowactivate", "--sync", *window});
  ASSERT_TRUE(soon([&] { return window_minimised(session) == false; }));
  EXPECT_EQ(report_after(log, "QVVIEW", 2), R"({"visible":true})");
  EXPECT_EQ(reports(read_log(log), "QVVIEW").size(), 2u) << read_log(log);

  // Close ends the application.
  const json::Value& close = (*now)["controls"]["Close"];
  ASSERT_EQ(click(session, dir.path(), close["x"].get<int>(), close["y"].get<int>()), 0);
  EXPECT_EQ(session.wait(pid, 30s), 0) << read_log(log);
  stop_app(session, -1, dir.path());
}

}  // namespace
}  // namespace qv::testing
