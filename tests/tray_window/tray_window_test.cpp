// The real quillvane-tray under a virtual X server with a window manager (openbox) and a tray host
// (trayer) on a session bus: one tray per user, its icon in the tray host, the quick note window
// on Ctrl+Alt+N where it belongs, notes saved through a real host without overwriting a change
// made on disk, and quitting from the icon's menu.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "agents/host/endpoint.h"
#include "app/support/app_run.h"
#include "dictation/support/processors.h"
#include "dictation/support/sound_server.h"
#include "dictation/support/speech_model.h"
#include "testing/loopback.h"
#include "testing/temp_dir.h"
#include "tray/placement.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string tray_program() { return std::string(QV_BINARY_DIR) + "/quillvane-tray"; }

// Put into every page first: "QVLOAD " and the page's address as each document loads, "QVPAGE "
// and {page} once its content is first drawn (the frame after the page's root is filled; a hidden
// window draws no frames), and "QVFOCUS " and the name of each control that takes the focus.
constexpr const char* kPageProbe = R"js((() => {
  const page = location.pathname.replace(/^\/|\.html$/g, "");
  console.log("QVLOAD " + JSON.stringify(location.href));
  const report = () => console.log("QVPAGE " + JSON.stringify({ page }));
  const filled = () => (document.getElementById("root")?.childElementCount ?? 0) > 0;
  const frame = () => requestAnimationFrame(() => setTimeout(report, 0));
  if (filled()) frame();
  else {
    const watch = new MutationObserver(() => filled() && (watch.disconnect(), frame()));
    watch.observe(document, { childList: true, subtree: true });
  }
  addEventListener("focusin", (e) => {
    const el = e.target;
    const name = el.isContentEditable ? "editor" : el.getAttribute?.("aria-label") || el.textContent?.trim();
    console.log("QVFOCUS " + JSON.stringify({ page, name }));
  });
})();
)js";

std::string place_text(const std::optional<WindowPlace>& p) {
  if (!p) return "(no window)";
  return std::to_string(p->x) + "," + std::to_string(p->y) + " " + std::to_string(p->width) + "x" + std::to_string(p->height);
}

// A session with the window manager and the tray host, and the tray's environment.
class TrayWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ready());
    ASSERT_TRUE(session_.start_window_manager());
    trayer_ = session_.start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                              "--SetDockType", "true", "--SetPartialStrut", "false", "--transparent", "false", "--tint",
                              "0x203040"},
                             {}, dir_ / "trayer.log");
    env_ = app_env(dir_.path());
    // The tray keeps its icon's picture in its configuration folder; nothing of it goes to TMPDIR.
    env_["TMPDIR"] = (dir_ / "tmp").string();
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "Cortex");
    // The first key xdotool sends switches the X server's keyboard to its test device, which
    // tells every client the keymap changed; the tray's shortcut library then lets go of its keys
    // and takes them again, and a shortcut pressed in between is lost. Switched before the tray
    // starts, the keyboard stays put.
    ASSERT_EQ(keys("shift"), 0);
  }

  void TearDown() override {
    if (tray_ > 0) {
      ::kill(tray_, SIGTERM);
      session_.wait(tray_, 10s);
    }
    stop_app(session_, 0, dir_.path());
    // The host a test started in the default data folder.
    if (auto endpoint = host::read_endpoint(default_data()); endpoint && endpoint->pid) {
      ::kill(static_cast<pid_t>(endpoint->pid), SIGTERM);
    }
  }

  // The data folder when QUILLVANE_DATA_DIR does not name one (XDG_DATA_HOME set by the test).
  fs::path default_data() const { return dir_ / "xdg/app.quillvane.desktop"; }

  pid_t start_tray(const fs::path& log) { return session_.start({tray_program()}, env_, log); }

  // Starts the tray with the probe and `script` in its pages, logging to `log`; whether it said
  // it is ready.
  bool start_ready(const fs::path& log, std::string_view script = "") {
    page_script(script);
    tray_ = start_tray(log);
    return tray_report(log, "ready", "").has_value();
  }

  // Waits for the tray's report of `event` for `window` ("" for any).
  std::optional<json::Value> tray_report(const fs::path& log, std::string_view event, std::string_view window,
                                         std::size_t skip = 0) {
    return wait_report(
        log, "QVTRAY",
        [&](const json::Value& v) {
          return v.value("event", "") == event && (window.empty() || v.value("window", "") == window);
        },
        60s, skip);
  }

  std::optional<int> keys(const std::string& keys) {
    pid_t xdotool = session_.start({"xdotool", "key", "--clearmodifiers", keys}, {}, dir_ / "xdotool.log");
    return session_.wait(xdotool, 60s);
  }

  // Runs xdotool's commands `then` with the window titled `title` (its id "%1") focused first.
  std::optional<int> in_window(const std::string& title, std::vector<std::string> then) {
    std::vector<std::string> argv{"xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$",
                                  "windowfocus", "--sync"};
    argv.insert(argv.end(), then.begin(), then.end());
    pid_t xdotool = session_.start(argv, {}, dir_ / "xdotool.log");
    return session_.wait(xdotool, 60s);
  }

  // Puts the probe and `script` into every page of the tray.
  void page_script(std::string_view script) {
    const fs::path file = dir_ / "page.js";
    std::ofstream(file) << kPageProbe << script;
    env_["QUILLVANE_APP_TEST_SCRIPT"] = file.string();
  }

  // Waits for the probe's report that the page `page` was drawn.
  bool drawn(const fs::path& log, std::string_view page) {
    return wait_report(log, "QVPAGE", [&](const json::Value& v) { return v["page"] == page; }, 60s).has_value();
  }

  // The tray icon's place in the tray host.
  std::optional<WindowPlace> icon_place() { return found_place("--classname", "^quillvane$"); }

  // Right-clicks the tray icon, which opens the icon's menu; where it clicked.
  std::optional<tray::Point> click_icon() {
    auto icon = icon_place();
    if (!icon) return std::nullopt;
    const tray::Point at{icon->x + icon->width / 2, icon->y + 8};
    // xdotool's synchronous move waits for the pointer to move: not when it is there already.
    auto pointer = session_.output({"xdotool", "getmouselocation", "--shell"});
    const bool there = pointer && shell_value(*pointer, "X") == at.x && shell_value(*pointer, "Y") == at.y;
    std::vector<std::string> argv{"xdotool", "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "click", "3"};
    if (there) argv = {"xdotool", "click", "3"};
    pid_t click = session_.start(argv, {}, dir_ / "xdotool.log");
    if (session_.wait(click, 60s) != 0) return std::nullopt;
    return at;
  }

  // Opens the menu page from the status item of the icon's menu (the icon's menu opened for the
  // `skip`+1th time), and waits until it has the focus.
  ::testing::AssertionResult open_menu_page(const fs::path& log, std::size_t skip = 0) {
    if (!click_icon() || !tray_report(log, "shown", "icon-menu", skip)) return ::testing::AssertionFailure() << "no icon menu";
    if (keys("Down") != 0 || keys("Return") != 0) return ::testing::AssertionFailure() << "xdotool failed";
    if (!wait_report(log, "QVFOCUS", [](const json::Value& v) { return v["page"] == "menu"; }, 60s)) {
      return ::testing::AssertionFailure() << "the menu page has no focus; " << read_log(log);
    }
    return ::testing::AssertionSuccess();
  }

  // Chooses "Open Quillvane" in the icon's menu (opened for the `skip`+1th time).
  ::testing::AssertionResult open_app(const fs::path& log, std::size_t skip) {
    if (!click_icon() || !tray_report(log, "shown", "icon-menu", skip)) return ::testing::AssertionFailure() << "no icon menu";
    if (keys("Down") != 0 || keys("Down") != 0 || keys("Return") != 0) return ::testing::AssertionFailure() << "xdotool failed";
    return ::testing::AssertionSuccess();
  }

  // The work area the window manager gives, in pixels.
  std::optional<tray::Rect> work_area() {
    auto area = session_.output({"xprop", "-root", "_NET_WORKAREA"});
    tray::Rect r;
    if (!area || std::sscanf(area->c_str(), "_NET_WORKAREA(CARDINAL) = %d, %d, %d, %d", &r.x, &r.y, &r.width, &r.height) != 4) {
      return std::nullopt;
    }
    return r;
  }

  // The place of the window titled `title`.
  std::optional<WindowPlace> place_of(const std::string& title) { return found_place("--name", "^" + title + "$"); }

  // The place of the first shown window whose `property` (xdotool's search option) matches.
  // xdotool gives up with an X error when a window of any program goes away while it walks the
  // windows: it is asked again.
  std::optional<WindowPlace> found_place(const std::string& property, const std::string& pattern) {
    std::optional<std::string> text;
    soon([&] {
      text = session_.output({"xdotool", "search", "--sync", "--onlyvisible", property, pattern, "getwindowgeometry", "--shell", "%1"});
      return text.has_value();
    });
    if (!text) return std::nullopt;
    auto x = shell_value(*text, "X"), y = shell_value(*text, "Y");
    auto width = shell_value(*text, "WIDTH"), height = shell_value(*text, "HEIGHT");
    if (!x || !y || !width || !height) return std::nullopt;
    return WindowPlace{*x, *y, *width, *height};
  }

  TempDir dir_;
  GuiSession session_{dir_ / "session"};
  pid_t trayer_ = -1;
  pid_t tray_ = -1;
  std::map<std::string, std::string> env_;
};

TEST_F(TrayWindow, RunsOncePerUserShowsItsIconAndQuitsFromItsMenu) {
  const fs::path log = dir_ / "tray.log";
  ASSERT_TRUE(start_ready(log)) << read_log(log);

  // A second start waits for the lock, then ends quietly; the first keeps running.
  const fs::path second_log = dir_ / "second.log";
  pid_t second = start_tray(second_log);
  EXPECT_EQ(session_.wait(second, 60s), 0);
  EXPECT_EQ(read_log(second_log), "");
  EXPECT_EQ(::kill(tray_, 0), 0) << "the first tray ended";

  // The icon sits in the tray host.
  auto icon = icon_place();
  ASSERT_TRUE(icon) << "no icon window; " << read_log(log);
  ASSERT_TRUE(session_.screenshot(artefacts() / "tray-indicator.png"));
  EXPECT_LT(icon->y, 32) << "the icon is not in the tray host at the top";
  EXPECT_GT(icon->x, 1000) << "the icon is not in the tray host at the right";

  // Its menu's last item quits: the tray ends with status 0.
  ASSERT_TRUE(click_icon());
  ASSERT_TRUE(tray_report(log, "shown", "icon-menu")) << read_log(log);
  ASSERT_TRUE(session_.screenshot(artefacts() / "tray-menu.png"));
  ASSERT_EQ(keys("Up"), 0);
  ASSERT_EQ(keys("Return"), 0);
  EXPECT_EQ(session_.wait(tray_, 30s), 0) << read_log(log);
  tray_ = -1;
  const fs::path icon_dir = dir_ / "config/tray-icon";
  EXPECT_FALSE(fs::exists(icon_dir)) << "the icon's folder stayed";

  // Ended by the session's SIGTERM, it goes the same way, its icon's folder with it.
  const fs::path again = dir_ / "again.log";
  ASSERT_TRUE(start_ready(again)) << read_log(again);
  EXPECT_TRUE(fs::exists(icon_dir / "quillvane-tray.png"));
  ::kill(tray_, SIGTERM);
  EXPECT_EQ(session_.wait(tray_, 30s), 0) << read_log(again);
  tray_ = -1;
  EXPECT_FALSE(fs::exists(icon_dir)) << "the icon's folder stayed";

  // Killed outright, it cannot tidy up; the next start takes the same folder up again.
  const fs::path killed = dir_ / "killed.log";
  ASSERT_TRUE(start_ready(killed)) << read_log(killed);
  ::kill(tray_, SIGKILL);
  session_.wait(tray_, 30s);
  tray_ = -1;
  const fs::path after = dir_ / "after.log";
  ASSERT_TRUE(start_ready(after)) << read_log(after);
  EXPECT_EQ(std::distance(fs::directory_iterator(icon_dir), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the tray wrote to TMPDIR";
}

TEST_F(TrayWindow, QuickNoteShortcutBringsTheWindowUpAboveTheWorkAreasBottomToBeMovedByItsHeader) {
  const fs::path log = dir_ / "tray.log";
  ASSERT_TRUE(start_ready(log)) << read_log(log);
  ASSERT_EQ(keys("ctrl+alt+n"), 0);
  auto shown = tray_report(log, "shown", "quick");
  ASSERT_TRUE(shown) << read_log(log);

  auto area = work_area();
  ASSERT_TRUE(area);
  const auto expected = tray::quick_window_rect(*area, 1.0);
  auto start = place_of("Quick note");
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, (WindowPlace{expected.x, expected.y, expected.width, expected.height}));

  // Shot once the page has drawn itself: not the blank window before its first paint.
  ASSERT_TRUE(drawn(log, "quick")) << read_log(log);
  const fs::path shot = artefacts() / "tray-quick-window.png";
  ASSERT_TRUE(session_.screenshot(shot));
  EXPECT_GT(spread(session_, shot, start->x, start->y, start->width, start->height), 0.01) << "the quick window is blank";

  // Pressed on its header and dragged, the window follows the pointer. The window manager takes
  // the move over once the tray has begun it: until the window moves, the pointer keeps nudging it.
  ASSERT_EQ(in_window("Quick note", {"mousemove", "--window", "%1", std::to_string(start->width / 2), "20", "mousedown", "1"}), 0);
  ASSERT_TRUE(tray_report(log, "moving", "quick")) << read_log(log);
  auto pointer = session_.output({"xdotool", "getmouselocation", "--shell"});
  ASSERT_TRUE(pointer);
  auto px = shell_value(*pointer, "X"), py = shell_value(*pointer, "Y");
  ASSERT_TRUE(px && py) << *pointer;
  bool moving = false;
  for (int i = 0; i < 400 && !moving; ++i) {
    session_.output({"xdotool", "mousemove_relative", "--", i % 2 ? "-1" : "1", "0"});
    auto now = place_of("Quick note");
    moving = now && (now->x != start->x || now->y != start->y);
  }
  EXPECT_TRUE(moving) << "the quick window did not follow the pointer";
  const WindowPlace moved{start->x - 150, start->y + 30, start->width, start->height};
  session_.output({"xdotool", "mousemove", std::to_string(*px - 150), std::to_string(*py + 30)});
  session_.output({"xdotool", "mouseup", "1"});
  EXPECT_TRUE(soon([&] { return place_of("Quick note") == moved; }));

  // Pressed again while it has the focus, the shortcut hides it.
  ASSERT_EQ(keys("ctrl+alt+n"), 0);
  EXPECT_TRUE(tray_report(log, "hidden", "quick")) << read_log(log);
}

TEST_F(TrayWindow, TextTypedIntoTheQuickNoteIsSavedAsANoteThroughARealHost) {
  const fs::path log = dir_ / "tray.log";
  ASSERT_TRUE(start_ready(log)) << read_log(log);
  ASSERT_EQ(keys("ctrl+alt+n"), 0);
  ASSERT_TRUE(drawn(log, "quick")) << read_log(log);
  // The page puts the keyboard into its editor once it knows the cortex.
  ASSERT_TRUE(wait_report(log, "QVFOCUS", [](const json::Value& v) { return v["name"] == "editor"; }, 60s)) << read_log(log);
  ASSERT_EQ(in_window("Quick note", {"type", "--delay", "40", "Typed in the tray"}), 0);
  ASSERT_EQ(in_window("Quick note", {"key", "ctrl+Return"}), 0);

  // The note appears in the cortex with the typed text.
  const fs::path cortex = dir_ / "Cortex";
  auto saved = [&]() -> std::optional<fs::path> {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(cortex, ec)) {
      if (e.path().extension() == ".md" && read_file(e.path()).find("Typed in the tray") != std::string::npos) return e.path();
    }
    return std::nullopt;
  };
  EXPECT_TRUE(soon([&] { return saved().has_value(); })) << read_log(log);
  ASSERT_TRUE(session_.screenshot(artefacts() / "tray-quick-typed.png"));
}

// The quick page tries, on F9 (a real key, so that a link may open a new window), to open a link
// to another site in a new window, to fetch the application's own page from the tray's scheme
// and to go to another site.
constexpr const char* kLeaveScript = R"js((() => {
  if (!location.pathname.endsWith("/quick.html")) return;
  addEventListener("keydown", async (e) => {
    if (e.key !== "F9") return;
    const link = Object.assign(document.createElement("a"), { href: "https://example.com/", target: "_blank" });
    document.body.append(link);
    link.click();
    for (const path of ["quick.html", "index.html"]) {
      const status = await fetch(path).then((r) => r.status, () => 0);
      console.log("QVFETCH " + JSON.stringify({ path, status }));
    }
    location.href = "https://example.com/away";
  }, { capture: true });
})();
)js";

TEST_F(TrayWindow, ItsPagesStayOnTheTraysOwnPagesAndTheMenuPageQuitsIt) {
  const fs::path log = dir_ / "tray.log";
  ASSERT_TRUE(start_ready(log, kLeaveScript)) << read_log(log);
  ASSERT_EQ(keys("ctrl+alt+n"), 0);
  ASSERT_TRUE(drawn(log, "quick")) << read_log(log);
  ASSERT_EQ(in_window("Quick note", {"key", "F9"}), 0);
  auto refused = [&](bool new_window, std::string_view uri) {
    return wait_report(
               log, "QVTRAY",
               [&](const json::Value& v) {
                 return v["event"] == "refused" && v["window"] == "quick" && v["new_window"] == new_window && v["uri"] == uri;
               },
               60s)
        .has_value();
  };
  EXPECT_TRUE(refused(true, "https://example.com/")) << read_log(log);
  EXPECT_TRUE(refused(false, "https://example.com/away")) << read_log(log);
  // The tray stores its own pages, not the application's.
  auto fetched = [&](std::string_view path) {
    auto v = wait_report(log, "QVFETCH", [&](const json::Value& r) { return r["path"] == path; }, 60s);
    return v ? (*v)["status"].get<int>() : -1;
  };
  EXPECT_EQ(fetched("quick.html"), 200);
  EXPECT_EQ(fetched("index.html"), 404);

  // The status item of the icon's menu, chosen with the pointer gone from the icon, opens the
  // menu page standing on the icon (below it, at the top of the screen); its last action quits
  // the tray.
  auto icon = icon_place();
  ASSERT_TRUE(icon);
  ASSERT_TRUE(click_icon());
  ASSERT_TRUE(tray_report(log, "shown", "icon-menu")) << read_log(log);
  session_.output({"xdotool", "mousemove", "--sync", "400", "500"});
  ASSERT_EQ(keys("Down"), 0);
  ASSERT_EQ(keys("Return"), 0);
  ASSERT_TRUE(tray_report(log, "shown", "menu")) << read_log(log);
  // Sized from its page once shown (a hidden page draws no frames to measure in).
  auto menu = tray_report(log, "fitted", "menu");
  ASSERT_TRUE(menu) << read_log(log);
  auto screen = session_.output({"xdotool", "getdisplaygeometry"});
  int sw = 0, sh = 0;
  ASSERT_TRUE(screen && std::sscanf(screen->c_str(), "%d %d", &sw, &sh) == 2);
  const WindowPlace fit{(*menu)["x"].get<int>(), (*menu)["y"].get<int>(), (*menu)["width"].get<int>(), (*menu)["height"].get<int>()};
  EXPECT_EQ((tray::Point{fit.x, fit.y}),
            tray::menu_position({icon->x, icon->y, icon->width, icon->height}, fit.width, fit.height, tray::Rect{0, 0, sw, sh}))
      << menu->dump() << " icon " << place_text(icon);
  ASSERT_TRUE(wait_report(log, "QVFOCUS", [](const json::Value& v) { return v["page"] == "menu"; }, 60s)) << read_log(log);
  ASSERT_TRUE(drawn(log, "menu")) << read_log(log);
  EXPECT_TRUE(soon([&] { return place_of("Quillvane") == fit; })) << place_text(place_of("Quillvane"));
  ASSERT_TRUE(session_.screenshot(artefacts() / "tray-menu-page.png"));
  ASSERT_EQ(keys("Up"), 0);
  ASSERT_TRUE(wait_report(log, "QVFOCUS", [](const json::Value& v) { return v["name"] == "Quit Quillvane"; }, 60s))
      << read_log(log);
  ASSERT_EQ(keys("Return"), 0);
  EXPECT_EQ(session_.wait(tray_, 30s), 0) << read_log(log);
  tray_ = -1;

  // No page of any window ever left the tray's scheme.
  for (const auto& loaded : reports(read_log(log), "QVLOAD")) {
    EXPECT_TRUE(loaded.starts_with("\"quillvane://tray/")) << loaded;
  }
}

// The quick page's side, with the shared page script's `call` (each answer a line "QVCALL ").
constexpr const char* kNotesBody = R"js(
  if (!location.pathname.endsWith("/quick.html")) return;
  const digest = async (text) =>
    [...new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)))]
      .map((b) => b.toString(16).padStart(2, "0")).join("");
  const f9 = () => new Promise((resolve) => addEventListener("keydown", (e) => e.key === "F9" && resolve(), { capture: true }));
  (async () => {
    await call("quick_write", { path: "Inbox/idea.md", text: "# Idea\n\nfirst\n" });
    await call("quick_read", { path: "Inbox/idea.md" });
    await call("quick_write", { path: "Inbox/idea.md", text: "# Idea\n\nfirst\nsecond\n" });
    console.log("QVSTEP 1");
    await f9();
    await call("quick_write", { path: "Inbox/idea.md", text: "# Idea\n\nmine\n", base: await digest("# Idea\n\nfirst\nsecond\n") });
    await call("quick_append", { path: "Inbox/idea.md", newNote: "", entry: "- later" });
    console.log("QVSTEP 2");
  })();
)js";

TEST_F(TrayWindow, QuickNotesGoThroughARealHostAndNeverOverwriteAChangeOnDisk) {
  const fs::path log = dir_ / "tray.log";
  ASSERT_TRUE(start_ready(log, testing::page_script(kNotesBody))) << read_log(log);
  ASSERT_EQ(keys("ctrl+alt+n"), 0);
  ASSERT_NE(report_after(log, "QVSTEP", 1, 90s), "(no report)") << read_log(log);
  const fs::path note = dir_ / "Cortex/Inbox/idea.md";
  EXPECT_EQ(read_file(note), "# Idea\n\nfirst\nsecond\n");

  // Another writer changes the note on disk: the tray's next save is refused, the change stays;
  // an append reads the note again and adds to the new text.
  std::ofstream(note, std::ios::trunc) << "# Idea\n\ntheirs\n";
  pid_t f9 = session_.start({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quick note$", "windowfocus",
                             "--sync", "key", "F9"},
                            {}, dir_ / "xdotool.log");
  ASSERT_EQ(session_.wait(f9, 60s), 0);
  ASSERT_NE(report_after(log, "QVSTEP", 2, 90s), "(no report)") << read_log(log);
  auto calls = reports(read_log(log), "QVCALL");
  ASSERT_EQ(calls.size(), 5u) << read_log(log);
  EXPECT_NE(calls[3].find(R"("ok":false)"), std::string::npos) << calls[3];
  EXPECT_NE(calls[3].find("changed on disk"), std::string::npos) << calls[3];
  EXPECT_NE(calls[4].find(R"("ok":true)"), std::string::npos) << calls[4];
  EXPECT_EQ(read_file(note), "# Idea\n\ntheirs\n\n- later\n");
}

// The page's side of Ctrl+Alt+M: the pending request taken, and dictation started on it; the
// answers as "QVDICT " lines. (A quick page that takes the request first starts it itself.) The
// pill says "QVPILL grown" once its content has faded in.
constexpr const char* kDictationScript = R"js((() => {
  if (location.pathname.endsWith("/pill.html")) {
    addEventListener("transitionend", (e) => {
      if (e.target.classList?.contains("pill-content") && getComputedStyle(e.target).opacity === "1") console.log('QVPILL "grown"');
    });
  }
  if (!location.pathname.endsWith("/quick.html")) return;
  const Q = window.__QUILLVANE__;
  const log = (v) => console.log("QVDICT " + JSON.stringify(v));
  let heard = false;
  const start = async () => {
    if (!(await Q.invoke("quick_take_dictate", {}))) return;
    const events = new Q.Channel((m) => {
      if (m.kind !== "level" || !heard) log(m);
      heard = heard || m.kind === "level";
    });
    try {
      await Q.invoke("dictation_start", { events });
      log({ started: true });
    } catch (e) {
      log({ started: String(e) });
    }
  };
  Q.listen("quick-dictate", start);
  start();
})();
)js";

TEST_F(TrayWindow, DictationShortcutOpensTheMicrophoneWhichHidingTheQuickNoteCloses) {
  SoundServer sound(dir_ / "pulse");
  ASSERT_TRUE(sound.ready()) << read_file(dir_ / "pulse/server.log");
  write_speech_model(dir_ / "tiny.bin");
  run_on_two_processors();  // the tray inherits it
  env_["QUILLVANE_WHISPER_MODEL"] = (dir_ / "tiny.bin").string();
  const fs::path log = dir_ / "tray.log";
  ASSERT_TRUE(start_ready(log, kDictationScript)) << read_log(log);

  // The overlay is off, yet the pill shows while the microphone is open: at once, at its first
  // size, then at the size its page asks for.
  ASSERT_EQ(keys("ctrl+alt+m"), 0);
  ASSERT_TRUE(tray_report(log, "shown", "quick")) << read_log(log);
  auto first = tray_report(log, "shown", "pill");
  ASSERT_TRUE(first) << read_log(log);
  EXPECT_EQ((*first)["width"], 160) << first->dump();
  EXPECT_EQ((*first)["height"], 48) << first->dump();
  auto fitted = wait_report(
      log, "QVTRAY",
      [](const json::Value& v) { return v["event"] == "shown" && v["window"] == "pill" && v["width"] == 196; }, 60s);
  ASSERT_TRUE(fitted) << read_log(log);
  EXPECT_EQ((*fitted)["height"], 40) << fitted->dump();
  const WindowPlace fit{(*fitted)["x"].get<int>(), (*fitted)["y"].get<int>(), 196, 40};
  EXPECT_TRUE(soon([&] { return place_of("Quillvane overlay") == fit; })) << place_text(place_of("Quillvane overlay"));
  // The page's recording started on the request the shortcut left.
  EXPECT_TRUE(wait_report(log, "QVDICT", [](const json::Value& v) { return v.is_object() && v.value("started", json::Value()) == true; }, 60s))
      << read_log(log);
  EXPECT_TRUE(sound.play(fs::path(QV_DEPS_DIR) / "whisper.cpp/bindings/go/samples/jfk.wav"));

  // With the pointer over it, the pill grows into its "Quick note" button.
  ASSERT_TRUE(drawn(log, "pill")) << read_log(log);
  const int cx = (*fitted)["x"].get<int>() + 98, cy = (*fitted)["y"].get<int>() + 30;
  ASSERT_EQ(session_.output({"xdotool", "mousemove", "--sync", std::to_string(cx), std::to_string(cy)}).has_value(), true);
  ASSERT_TRUE(wait_report(log, "QVPILL", [](const json::Value& v) { return v == "grown"; }, 60s)) << read_log(log);
  const fs::path shot = artefacts() / "tray-dictation-pill.png";
  ASSERT_TRUE(session_.screenshot(shot));
  EXPECT_GT(spread(session_, shot, cx - 90, cy - 14, 180, 28), 0.01) << "the grown pill shows nothing";

  // Hiding the quick note stops the dictation: the microphone closes and the pill goes.
  ASSERT_EQ(keys("ctrl+alt+n"), 0);
  ASSERT_TRUE(tray_report(log, "hidden", "quick")) << read_log(log);
  EXPECT_TRUE(tray_report(log, "hidden", "pill")) << read_log(log);
}

TEST_F(TrayWindow, ShowOverlayOnTheMenuPageStoresTheSettingAndPutsThePillAtTheBottomCentre) {
  const fs::path log = dir_ / "tray.log";
  const fs::path settings = dir_ / "config/tray-settings.json";
  ASSERT_TRUE(start_ready(log)) << read_log(log);
  ASSERT_TRUE(open_menu_page(log));
  ASSERT_EQ(keys("Down"), 0);
  ASSERT_EQ(keys("Down"), 0);
  ASSERT_TRUE(wait_report(log, "QVFOCUS", [](const json::Value& v) { return v["name"] == "Show overlay"; }, 60s)) << read_log(log);
  ASSERT_EQ(keys("Return"), 0);

  // The pill comes up at the size its page asks for, centred 10 px above the work area's bottom.
  auto shown = wait_report(
      log, "QVTRAY",
      [](const json::Value& v) { return v["event"] == "shown" && v["window"] == "pill" && v["width"] == 196; }, 60s);
  ASSERT_TRUE(shown) << read_log(log);
  EXPECT_EQ(read_file(settings), "{\n  \"overlay\": true\n}");
  auto area = work_area();
  ASSERT_TRUE(area);
  const auto at = tray::pill_position(*area, 1.0, 196, 40);
  EXPECT_TRUE(soon([&] { return place_of("Quillvane overlay") == WindowPlace{at.x, at.y, 196, 40}; }))
      << place_text(place_of("Quillvane overlay"));
  ASSERT_TRUE(drawn(log, "pill")) << read_log(log);
  ASSERT_TRUE(session_.screenshot(artefacts() / "tray-overlay-pill.png"));

  // The menu stays open on the switch: again, and the pill goes.
  ASSERT_EQ(keys("Return"), 0);
  EXPECT_TRUE(tray_report(log, "hidden", "pill")) << read_log(log);
  EXPECT_EQ(read_file(settings), "{\n  \"overlay\": false\n}");
}

// The menu page's server row and the theme it wears, "QVMENU " and JSON at every change.
constexpr const char* kMenuProbe = R"js((() => {
  if (!location.pathname.endsWith("/menu.html")) return;
  let last = "";
  const report = () => {
    const root = document.documentElement;
    const now = JSON.stringify({
      server: document.querySelector(".tray-menu-row dd")?.textContent ?? null,
      live: document.querySelector(".tray-menu-dot.live") !== null,
      look: root.dataset.look ?? null,
      accent: getComputedStyle(root).getPropertyValue("--accent").trim(),
    });
    if (now !== last) console.log("QVMENU " + (last = now));
  };
  new MutationObserver(report).observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true });
  report();
})();
)js";

TEST_F(TrayWindow, TheStatusThreadShowsALiveHostAndTheApplicationsThemeOnTheMenuPage) {
  const fs::path log = dir_ / "tray.log";
  ASSERT_TRUE(start_ready(log, kMenuProbe)) << read_log(log);
  auto menu = [&](const std::function<bool(const json::Value&)>& wanted) { return wait_report(log, "QVMENU", wanted, 60s); };
  ASSERT_TRUE(menu([](const json::Value& v) { return v["server"] == "Not running" && v["live"] == false; })) << read_log(log);

  // A host listening on the port server.json names.
  const LoopbackSocket port = loopback_socket(8);
  ASSERT_GE(port.fd, 0);
  ASSERT_TRUE(host::write_endpoint({"http://127.0.0.1:" + std::to_string(port.port) + "/mcp", std::string(52, 't'), 0,
                                    std::nullopt, std::string(host::kProgramVersion)},
                                   dir_ / "data"));
  const std::string address = "localhost:" + std::to_string(port.port);
  EXPECT_TRUE(menu([&](const json::Value& v) { return v["server"] == address && v["live"] == true; })) << read_log(log);
  ::close(port.fd);

  // The application's theme, rewritten, then gone.
  std::ofstream(dir_ / "config/theme.json") << R"({"name":"Mine","base":"light","accent":"#ff0000"})";
  EXPECT_TRUE(menu([](const json::Value& v) { return v["look"] == "followed" && v["accent"] == "#ff0000"; })) << read_log(log);
  fs::remove(dir_ / "config/theme.json");
  EXPECT_TRUE(menu([](const json::Value& v) { return v["look"] != "followed"; })) << read_log(log);
}

TEST_F(TrayWindow, OpenSaysWhyItCannotStartTheApplication) {
  const fs::path log = dir_ / "tray.log";
  ASSERT_TRUE(start_ready(log)) << read_log(log);
  auto said = [&](std::string_view line) { return soon([&] { return read_log(log).find(line) != std::string::npos; }); };

  // Neither --app nor tray.json names it.
  ASSERT_TRUE(open_app(log, 0)) << read_log(log);
  EXPECT_TRUE(said("quillvane-tray: the app hasn't said where it is yet\n")) << read_log(log);
  // tray.json names a program that isn't there.
  std::ofstream(dir_ / "config/tray.json") << R"({"version":"0.9.1","app":"/nowhere/quillvane_app","tray":"/nowhere/quillvane-tray"})";
  ASSERT_TRUE(open_app(log, 1)) << read_log(log);
  EXPECT_TRUE(said("quillvane-tray: couldn't open /nowhere/quillvane_app: ")) << read_log(log);
}

// With QUILLVANE_DATA_DIR empty, the tray and the host it starts both use the default data folder.
constexpr const char* kEmptyDataBody = R"js(
  if (!location.pathname.endsWith("/quick.html")) return;
  (async () => {
    await call("quick_write", { path: "Inbox/idea.md", text: "# Idea\n\nkept\n" });
    console.log("QVSTEP 1");
  })();
)js";

TEST_F(TrayWindow, AnEmptyDataFolderVariableLeavesTheTrayAndItsHostInTheDefaultFolder) {
  env_["QUILLVANE_DATA_DIR"] = "";
  env_["XDG_DATA_HOME"] = (dir_ / "xdg").string();
  const fs::path log = dir_ / "tray.log";
  ASSERT_TRUE(start_ready(log, testing::page_script(kEmptyDataBody))) << read_log(log);
  ASSERT_EQ(keys("ctrl+alt+n"), 0);
  ASSERT_NE(report_after(log, "QVSTEP", 1, 90s), "(no report)") << read_log(log);
  auto calls = reports(read_log(log), "QVCALL");
  ASSERT_EQ(calls.size(), 1u) << read_log(log);
  EXPECT_NE(calls[0].find(R"("ok":true)"), std::string::npos) << calls[0];
  EXPECT_EQ(read_file(dir_ / "Cortex/Inbox/idea.md"), "# Idea\n\nkept\n");
  EXPECT_TRUE(host::read_endpoint(default_data())) << "no host announced itself in " << default_data();
}

}  // namespace
}  // namespace qv::testing
