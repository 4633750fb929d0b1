// The notes and the answers in the real quillvane_app under a virtual X server: a note of a real
// cortex opened through the quick switcher by keyboard, text typed into the window reaching the
// file after the autosave and a file written by another program reaching the open editor; a
// question asked in the AI view answered by the Ollama stand-in, its source opened, the chat kept
// across a restart and the answer saved as a memory. The page's probe reports what the editor
// holds (QVEDITOR), what the AI view shows (QVASK) and each answer event as it arrives (QVEVENT).
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "agents/support/model_server.h"
#include "app/support/app_run.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The application started in `dir` with `settings`, its shell drawn and "What's new" (shown to
// someone with a name who has seen no version's notes) closed when it opens.
class AppRun {
 public:
  AppRun(GuiSession& session, const TempDir& dir, const std::string& log_name)
      : session_(session), dir_(dir.path()), log_(dir / log_name) {
    pid_ = session.start({app_program()}, app_env(dir_), log_);
  }
  ~AppRun() { stop_app(session_, pid_, dir_); }
  AppRun(const AppRun&) = delete;
  AppRun& operator=(const AppRun&) = delete;

  const fs::path& log() const { return log_; }
  bool started() {
    if (pid_ <= 0 || !wait_for_text(log_, "QVSHELL {", 90s)) return false;
    // What's new opens once per version; a restart after it was closed shows none.
    if (report_after(log_, "QVDIALOG", 1, 5s) == "\"What's new\"") {
      if (press("Escape") != 0 || report_after(log_, "QVDIALOG", 2) != "null") return false;
    }
    return true;
  }
  std::optional<int> press(const std::string& keys) { return testing::press(session_, dir_, keys); }
  std::optional<int> type(const std::string& text) { return testing::type(session_, dir_, text); }
  std::optional<int> click(const json::Value& at) {
    return testing::click(session_, dir_, at["x"].get<int>(), at["y"].get<int>());
  }
  void screenshot(const std::string& name) { EXPECT_TRUE(session_.screenshot(artefacts() / name)) << name; }
  // The first report under `tag` that satisfies `wanted`.
  std::optional<json::Value> next(std::string_view tag, const std::function<bool(const json::Value&)>& wanted,
                                  std::chrono::milliseconds limit = 30s) {
    return wait_report(log_, tag, wanted, limit);
  }

 private:
  GuiSession& session_;
  fs::path dir_;
  fs::path log_;
  pid_t pid_ = -1;
};

std::string editor_report(const std::string& path, const std::string& text) {
  return json::Value{{"path", path}, {"text", text}}.dump();
}

TEST(AppNotes, TypedTextReachesTheFileAndTheFileOnDiskReachesTheEditor) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  dir.write("config/settings.json", R"({"user_name": "Ann"})");
  const std::string original = "# Garden plan\n\nPlant the beans.\n";
  dir.write("Cortex/Garden plan.md", original);
  dir.write("Cortex/Reading list.md", "# Reading list\n\nThe garden book.\n");
  const fs::path note = dir / "Cortex/Garden plan.md";

  AppRun app(session, dir, "app.log");
  ASSERT_TRUE(app.started()) << read_log(app.log());

  // The quick switcher, by keyboard: its query, then Enter opens the best match.
  ASSERT_EQ(app.press("ctrl+o"), 0) << "xdotool is missing or found no window";
  EXPECT_EQ(report_after(app.log(), "QVDIALOG", reports(read_log(app.log()), "QVDIALOG").size() + 1),
            "\"Quick switcher\"");
  ASSERT_EQ(app.type("garden plan"), 0);
  std::this_thread::sleep_for(500ms);  // the query's last keys drawn (only for the picture)
  app.screenshot("app-notes-switcher.png");
  ASSERT_EQ(app.press("Return"), 0);
  auto opened = app.next("QVEDITOR", [](const json::Value& v) { return v["path"] == "Garden plan.md"; });
  ASSERT_TRUE(opened) << read_log(app.log());
  EXPECT_EQ(opened->dump(), editor_report("Garden plan.md", original));

  // Typed at the end of the note: the editor holds it, and the autosave writes it.
  const std::string typed = original + "Water them at dawn.";
  ASSERT_EQ(app.press("ctrl+End"), 0);
  ASSERT_EQ(app.type("Water them at dawn."), 0);
  EXPECT_TRUE(app.next("QVEDITOR", [&](const json::Value& v) { return v["text"] == typed; }))
      << read_log(app.log());
  EXPECT_TRUE(wait_for_text(note, "dawn.", 20s)) << read_file(note);
  EXPECT_EQ(read_file(note), typed);
  app.screenshot("app-notes-typed.png");

  // Another program writes the file: the open editor shows its text, and nothing else is written
  // (no conflict copy: the person's edits were all saved).
  std::this_thread::sleep_for(1s);
  const std::string theirs = typed + "\n\nAn agent added this line.\n";
  {
    std::ofstream out(dir / "Cortex/Garden plan.md.tmp", std::ios::binary);
    out << theirs;
  }
  fs::rename(dir / "Cortex/Garden plan.md.tmp", note);
  auto followed = app.next("QVEDITOR", [&](const json::Value& v) { return v["text"] == theirs; });
  EXPECT_TRUE(followed) << read_log(app.log());
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(read_file(note), theirs);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "Cortex")) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Garden plan.md", "Reading list.md"}));
  app.screenshot("app-notes-followed.png");
}

}  // namespace
}  // namespace qv::testing
