// Dictation in the real quillvane_app under a virtual X server: with a sound server of the test's
// own whose default source hears the sample speech, and the tiny speech model, "Dictate into the
// note" starts the microphone, the indicator shows while it listens, the words reach the note,
// and Escape stops it. The page's probe reports the editor's text (QVEDITOR) and the indicator
// (QVDICTATION).
#include <gtest/gtest.h>

#include <thread>

#include "app/support/app_run.h"
#include "dictation/support/processors.h"
#include "dictation/support/sound_server.h"
#include "dictation/support/speech_model.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AppDictation, StartsShowsThatItListensAndStops) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  SoundServer sound(dir / "pulse");
  ASSERT_TRUE(sound.ready()) << read_file(dir / "pulse/server.log");
  write_speech_model(dir / "tiny.bin");
  run_on_two_processors();  // the application inherits it
  dir.write("config/settings.json", R"({"user_name": "Ann"})");
  const std::string original = "# Garden plan\n\nPlant the beans.";
  dir.write("Cortex/Garden plan.md", original);
  auto env = app_env(dir.path());
  env["QUILLVANE_WHISPER_MODEL"] = (dir / "tiny.bin").string();
  const fs::path log = dir / "app.log";
  const pid_t app = session.start({app_program()}, env, log);
  struct Stop {
    GuiSession& session;
    pid_t pid;
    fs::path dir;
    ~Stop() { stop_app(session, pid, dir); }
  } stop{session, app, dir.path()};
  ASSERT_TRUE(wait_for_text(log, "QVSHELL {", 90s)) << read_log(log);
  if (report_after(log, "QVDIALOG", 1, 60s) == "\"What's new\"") {
    ASSERT_EQ(press(session, dir.path(), "Escape"), 0);
    ASSERT_EQ(report_after(log, "QVDIALOG", 2), "null");
  }
  ASSERT_EQ(press(session, dir.path(), "ctrl+o"), 0) << "xdotool is missing or found no window";
  ASSERT_EQ(type(session, dir.path(), "garden plan"), 0);
  ASSERT_EQ(press(session, dir.path(), "Return"), 0);
  ASSERT_TRUE(wait_report(log, "QVEDITOR", [&](const json::Value& v) { return v["text"] == original; }, 30s)) << read_log(log);
  // The editor has the note's text a moment before it takes the focus: a key pressed between the
  // two goes elsewhere, and the dictated words would land where the caret was left.
  ASSERT_TRUE(wait_report(log, "QVFOCUS", [](const json::Value& v) { return v["element"] == std::string("cm-content"); }, 30s)) << read_log(log);
  ASSERT_EQ(press(session, dir.path(), "ctrl+End"), 0);

  // Started from the command palette: the indicator shows while the microphone is open.
  ASSERT_EQ(press(session, dir.path(), "ctrl+p"), 0);
  ASSERT_EQ(type(session, dir.path(), "Dictate into the note"), 0);
  ASSERT_EQ(press(session, dir.path(), "Return"), 0);
  ASSERT_EQ(report_after(log, "QVDICTATION", 1, 60s), "true") << read_log(log);
  ASSERT_TRUE(sound.play(fs::path(QV_DEPS_DIR) / "whisper.cpp/bindings/go/samples/jfk.wav"));
  // The tiny model's words mean nothing, but they are words, and they come after the note's text.
  auto dictated = wait_report(
      log, "QVEDITOR",
      [&](const json::Value& v) { return v["text"].is_string() && v["text"].get<std::string>().size() > original.size(); },
      60s);
  ASSERT_TRUE(dictated) << read_log(log);
  EXPECT_TRUE((*dictated)["text"].get<std::string>().starts_with(original + " ")) << dictated->dump();
  std::this_thread::sleep_for(1s);  // WebKit puts the frame on the screen a moment after the page made it
  EXPECT_TRUE(session.screenshot(artefacts() / "app-dictation-listening.png"));

  // Escape stops it: the indicator goes once the last text has come.
  ASSERT_EQ(press(session, dir.path(), "Escape"), 0);
  EXPECT_EQ(report_after(log, "QVDICTATION", 2, 60s), "false") << read_log(log);
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(session.screenshot(artefacts() / "app-dictation-stopped.png"));
}

}  // namespace
}  // namespace qv::testing
