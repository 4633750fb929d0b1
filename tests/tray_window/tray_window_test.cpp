// The real quillvane-tray under a virtual X server with a window manager (openbox) and a tray host
// (trayer) on a session bus: one tray per user, its icon in the tray host, the quick note window
// on Ctrl+Alt+N where it belongs, notes saved through a real host without overwriting a change
// made on disk, and quitting from the icon's menu.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "app/support/app_run.h"
#include "dictation/support/processors.h"
#include "dictation/support/sound_server.h"
#include "dictation/support/speech_model.h"
#include "testing/temp_dir.h"
#include "tray/placement.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string tray_program() { return std::string(QV_BINARY_DIR) + "/quillvane-tray"; }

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
    fs::create_directories(dir_ / "Cortex");
  }

  void TearDown() override {
    if (tray_ > 0) {
      ::kill(tray_, SIGTERM);
      session_.wait(tray_, 10s);
    }
    stop_app(session_, 0, dir_.path());
  }

  pid_t start_tray(const fs::path& log) { return session_.start({tray_program()}, env_, log); }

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

  TempDir dir_;
  GuiSession session_{dir_ / "session"};
  pid_t trayer_ = -1;
  pid_t tray_ = -1;
  std::map<std::string, std::string> env_;
};

TEST_F(TrayWindow, RunsOncePerUserShowsItsIconAndQuitsFromItsMenu) {
  const fs::path log = dir_ / "tray.log";
  tray_ = start_tray(log);
  ASSERT_TRUE(tray_report(log, "ready", "")) << read_log(log);

  // A second start waits for the lock, then ends quietly; the first keeps running.
  const fs::path second_log = dir_ / "second.log";
  pid_t second = start_tray(second_log);
  EXPECT_EQ(session_.wait(second, 60s), 0);
  EXPECT_EQ(read_log(second_log), "");
  EXPECT_EQ(::kill(tray_, 0), 0) << "the first tray ended";

  // The icon sits in the tray host.
  auto icon = session_.output({"xdotool", "search", "--sync", "--onlyvisible", "--classname", "^quillvane$"});
  ASSERT_TRUE(icon && !icon->empty()) << "no icon window; " << read_log(log);
  const std::string id = icon->substr(0, icon->find('\n'));
  ASSERT_TRUE(session_.screenshot(artefacts() / "tray-indicator.png"));
  auto place = session_.output({"xdotool", "getwindowgeometry", "--shell", id});
  ASSERT_TRUE(place);
  auto x = shell_value(*place, "X"), y = shell_value(*place, "Y");
  auto width = shell_value(*place, "WIDTH");
  ASSERT_TRUE(x && y && width);
  EXPECT_LT(*y, 32) << "the icon is not in the tray host at the top";
  EXPECT_GT(*x, 1000) << "the icon is not in the tray host at the right";

  // Its menu's last item quits: the tray ends with status 0.
  pid_t click = session_.start({"xdotool", "mousemove", "--sync", std::to_string(*x + *width / 2), std::to_string(*y + 8),
                                "click", "3"},
                               {}, dir_ / "xdotool.log");
  ASSERT_EQ(session_.wait(click, 60s), 0);
  ASSERT_TRUE(tray_report(log, "shown", "icon-menu")) << read_log(log);
  ASSERT_TRUE(session_.screenshot(artefacts() / "tray-menu.png"));
  ASSERT_EQ(keys("Up"), 0);
  ASSERT_EQ(keys("Return"), 0);
  EXPECT_EQ(session_.wait(tray_, 30s), 0) << read_log(log);
  tray_ = -1;
}

TEST_F(TrayWindow, QuickNoteShortcutBringsTheWindowUpAboveTheWorkAreasBottom) {
  const fs::path log = dir_ / "tray.log";
  tray_ = start_tray(log);
  ASSERT_TRUE(tray_report(log, "ready", "")) << read_log(log);
  ASSERT_EQ(keys("ctrl+alt+n"), 0);
  auto shown = tray_report(log, "shown", "quick");
  ASSERT_TRUE(shown) << read_log(log);

  auto area = session_.output({"xprop", "-root", "_NET_WORKAREA"});
  ASSERT_TRUE(area);
  int wx = 0, wy = 0, ww = 0, wh = 0;
  ASSERT_EQ(std::sscanf(area->c_str(), "_NET_WORKAREA(CARDINAL) = %d, %d, %d, %d", &wx, &wy, &ww, &wh), 4) << *area;
  const auto expected = tray::quick_window_rect({wx, wy, ww, wh}, 1.0);
  auto geometry = session_.output({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Quick note$",
                                   "getwindowgeometry", "--shell", "%1"});
  ASSERT_TRUE(geometry);
  EXPECT_EQ(shell_value(*geometry, "WIDTH"), expected.width);
  EXPECT_EQ(shell_value(*geometry, "HEIGHT"), expected.height);
  EXPECT_EQ(shell_value(*geometry, "X"), expected.x);
  EXPECT_EQ(shell_value(*geometry, "Y"), expected.y);
  ASSERT_TRUE(session_.screenshot(artefacts() / "tray-quick-window.png"));

  // Pressed again while it has the focus, the shortcut hides it.
  ASSERT_EQ(keys("ctrl+alt+n"), 0);
  EXPECT_TRUE(tray_report(log, "hidden", "quick")) << read_log(log);
}

// The page's side: each command's answer as a line "QVCALL " and {cmd, ok, value}.
constexpr const char* kNotesScript = R"js((() => {
  if (!location.pathname.endsWith("/quick.html")) return;
  const call = async (cmd, args) => {
    let line;
    try {
      line = { cmd, ok: true, value: await window.__QUILLVANE__.invoke(cmd, args) };
    } catch (e) {
      line = { cmd, ok: false, value: String(e) };
    }
    console.log("QVCALL " + JSON.stringify(line));
  };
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
})();
)js";

TEST_F(TrayWindow, QuickNotesGoThroughARealHostAndNeverOverwriteAChangeOnDisk) {
  const fs::path script = dir_ / "notes.js";
  std::ofstream(script) << kNotesScript;
  env_["QUILLVANE_APP_TEST_SCRIPT"] = script.string();
  const fs::path log = dir_ / "tray.log";
  tray_ = start_tray(log);
  ASSERT_TRUE(tray_report(log, "ready", "")) << read_log(log);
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
// answers as "QVDICT " lines. (A quick page that takes the request first starts it itself.)
constexpr const char* kDictationScript = R"js((() => {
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
  const fs::path script = dir_ / "dictation.js";
  std::ofstream(script) << kDictationScript;
  env_["QUILLVANE_APP_TEST_SCRIPT"] = script.string();
  env_["QUILLVANE_WHISPER_MODEL"] = (dir_ / "tiny.bin").string();
  const fs::path log = dir_ / "tray.log";
  tray_ = start_tray(log);
  ASSERT_TRUE(tray_report(log, "ready", "")) << read_log(log);

  // The overlay is off, yet the pill shows while the microphone is open.
  ASSERT_EQ(keys("ctrl+alt+m"), 0);
  ASSERT_TRUE(tray_report(log, "shown", "quick")) << read_log(log);
  ASSERT_TRUE(tray_report(log, "shown", "pill")) << read_log(log);
  EXPECT_TRUE(sound.play(fs::path(QV_DEPS_DIR) / "whisper.cpp/bindings/go/samples/jfk.wav"));
  ASSERT_TRUE(session_.screenshot(artefacts() / "tray-dictation-pill.png"));

  // Hiding the quick note stops the dictation: the microphone closes and the pill goes.
  ASSERT_EQ(keys("ctrl+alt+n"), 0);
  ASSERT_TRUE(tray_report(log, "hidden", "quick")) << read_log(log);
  EXPECT_TRUE(tray_report(log, "hidden", "pill")) << read_log(log);
}

}  // namespace
}  // namespace qv::testing
