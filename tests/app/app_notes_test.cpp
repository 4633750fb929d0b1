// The notes and the answers in the real quillvane_app under a virtual X server: a note of a real
// cortex opened through the quick switcher by keyboard, text typed into the window reaching the
// file after the autosave (and before the window closes on Ctrl+Q) and a file written by another
// program reaching the open editor; a question asked in the AI view answered by the Ollama
// stand-in, its source opened, the chat kept across a restart and the answer saved as a memory.
// The page's probe reports what the editor holds (QVEDITOR), what the AI view shows (QVASK) and
// each answer event as it arrives (QVEVENT). A terminal opened by its key runs a real shell in the
// cortex folder (QVTERM: the rows it shows), and quitting ends that shell and its jobs.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "agents/support/model_server.h"
#include "app/support/app_run.h"
#include "platform/pty.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ModelServer;

// The application started in `dir` with `settings`, its shell drawn and "What's new" (shown to
// someone with a name who has seen no version's notes) closed when it opens.
class AppRun {
 public:
  AppRun(GuiSession& session, const TempDir& dir, const std::string& log_name, bool first = true)
      : session_(session), dir_(dir.path()), log_(dir / log_name), first_(first) {
    pid_ = session.start({app_program()}, app_env(dir_), log_);
  }
  ~AppRun() { stop_app(session_, pid_, dir_); }
  AppRun(const AppRun&) = delete;
  AppRun& operator=(const AppRun&) = delete;

  const fs::path& log() const { return log_; }
  // Waits (at most `limit`) for the application to end by itself; its exit status.
  std::optional<int> ended(std::chrono::milliseconds limit) {
    auto status = session_.wait(pid_, limit);
    if (status) pid_ = -1;
    return status;
  }
  bool started() {
    if (pid_ <= 0 || !wait_for_text(log_, "QVSHELL {", 90s)) return false;
    // What's new opens once per version (soon after the shell is drawn); a restart after it was
    // closed shows none.
    if (report_after(log_, "QVDIALOG", 1, first_ ? 60s : 5s) == "\"What's new\"") {
      if (press("Escape") != 0 || report_after(log_, "QVDIALOG", 2) != "null") return false;
    }
    return true;
  }
  std::optional<int> press(const std::string& keys) { return testing::press(session_, dir_, keys); }
  std::optional<int> type(const std::string& text) { return testing::type(session_, dir_, text); }
  std::optional<int> click(const json::Value& at) {
    return testing::click(session_, dir_, at["x"].get<int>(), at["y"].get<int>());
  }
  // The screen a moment after the page reported: WebKit may put a frame on the screen up to a
  // second after the page made it (compositing in software under Xvfb).
  void screenshot(const std::string& name) {
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(session_.screenshot(artefacts() / name)) << name;
  }
  // The first report under `tag` that satisfies `wanted`.
  std::optional<json::Value> next(std::string_view tag, const std::function<bool(const json::Value&)>& wanted,
                                  std::chrono::milliseconds limit = 30s) {
    return wait_report(log_, tag, wanted, limit);
  }

 private:
  GuiSession& session_;
  fs::path dir_;
  fs::path log_;
  bool first_;
  pid_t pid_ = -1;
};

// Writes `file` as another program would: the whole text at once, by renaming a finished copy.
void write_elsewhere(const fs::path& file, const std::string& text) {
  fs::path part = file;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary);
    out << text;
  }
  fs::rename(part, file);
}

// The names of the files in `folder`, sorted.
std::vector<std::string> files(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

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
  const std::size_t dialogs = reports(read_log(app.log()), "QVDIALOG").size();
  ASSERT_EQ(app.press("ctrl+o"), 0) << "xdotool is missing or found no window";
  EXPECT_EQ(report_after(app.log(), "QVDIALOG", dialogs + 1), "\"Quick switcher\"");
  ASSERT_EQ(app.type("garden plan"), 0);
  app.screenshot("app-notes-switcher.png");
  ASSERT_EQ(app.press("Return"), 0);
  auto opened = app.next("QVEDITOR", [](const json::Value& v) { return v["path"] == "Garden plan.md" && v["text"].is_string(); });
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

  // Another program writes the file: the open editor shows its text, and writes nothing back.
  const std::string theirs = typed + "\n\nAn agent added this line.\n";
  write_elsewhere(note, theirs);
  EXPECT_TRUE(app.next("QVEDITOR", [&](const json::Value& v) { return v["text"] == theirs; })) << read_log(app.log());
  std::this_thread::sleep_for(1500ms);  // longer than the autosave's wait
  EXPECT_EQ(read_file(note), theirs);
  EXPECT_EQ(files(dir / "Cortex"), (std::vector<std::string>{"Garden plan.md", "Reading list.md"}));
  app.screenshot("app-notes-followed.png");

  // It writes again while the person is typing (so their text is not saved yet): the other
  // program's text is kept as a conflict copy beside the note, and the person's version is saved
  // over it.
  const std::string words = "Mine too, typed while another program writes.";
  const std::string mine = theirs + words;
  std::optional<int> typed_status;
  std::thread typing([&] { typed_status = app.type(words); });
  const bool typing_seen = app.next("QVEDITOR", [&](const json::Value& v) { return v["text"].is_string() && v["text"].get<std::string>().starts_with(theirs + "M"); }).has_value();
  const std::string again = theirs + "A second agent line.\n";
  write_elsewhere(note, again);
  typing.join();
  ASSERT_TRUE(typing_seen) << read_log(app.log());
  ASSERT_EQ(typed_status, 0);
  EXPECT_TRUE(wait_for_text(note, words, 20s)) << read_file(note);
  EXPECT_EQ(read_file(note), mine);
  auto names = files(dir / "Cortex");
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  EXPECT_TRUE(names[0].starts_with("Garden plan (conflict ") && names[0].ends_with(").md")) << names[0];
  EXPECT_EQ(read_file(dir / "Cortex" / names[0]), again);
  EXPECT_TRUE(app.next("QVEDITOR", [&](const json::Value& v) { return v["text"] == mine; })) << read_log(app.log());
  app.screenshot("app-notes-conflict.png");

  // Ctrl+Q right after typing: the window closes once the note is saved, and the program ends.
  const std::string last = mine + " Quit right after.";
  ASSERT_EQ(app.type(" Quit right after."), 0);
  ASSERT_TRUE(app.next("QVEDITOR", [&](const json::Value& v) { return v["text"] == last; })) << read_log(app.log());
  ASSERT_EQ(app.press("ctrl+q"), 0);
  EXPECT_EQ(app.ended(30s), 0) << read_log(app.log());
  EXPECT_EQ(read_file(note), last);
}

// Whether process `pid` still runs (a zombie waiting for its parent does not).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z' && text[paren + 2] != 'X';
}

// Quitting ends the shell too, although it ignores the hang-up, and the job it runs that ignores
// it as well: the application waits for them once its window has gone.
TEST(AppNotes, ATerminalRunsARealShellInTheCortexFolderThatEndsWithTheApplication) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  dir.write("config/settings.json", R"({"user_name": "Ann", "shell": "/bin/sh"})");
  AppRun app(session, dir, "app.log");
  ASSERT_TRUE(app.started()) << read_log(app.log());

  ASSERT_EQ(app.press("ctrl+grave"), 0) << "xdotool is missing or found no window";
  const auto prompt = [](const json::Value& v) {
    return v.is_string() && (v.get<std::string>().ends_with("$") || v.get<std::string>().ends_with("#"));
  };
  ASSERT_TRUE(app.next("QVTERM", prompt)) << read_log(app.log());
  ASSERT_EQ(app.type("echo hi-$((6*7)) in $(basename \"$PWD\")"), 0);
  ASSERT_EQ(app.press("Return"), 0);
  const auto answered = app.next("QVTERM", [](const json::Value& v) {
    return v.is_string() && v.get<std::string>().find("\nhi-42 in Cortex\n") != std::string::npos;
  });
  EXPECT_TRUE(answered) << read_log(app.log());
  app.screenshot("app-terminal.png");

  const fs::path mark = dir / "shell.pid";
  ASSERT_EQ(app.type("trap '' HUP; echo $$ > " + mark.string() + "; sleep 600"), 0);
  ASSERT_EQ(app.press("Return"), 0);
  ASSERT_TRUE(soon([&] { return read_file(mark).ends_with("\n"); })) << read_log(app.log());
  const pid_t shell = std::stoi(read_file(mark));
  std::vector<pid_t> job;
  ASSERT_TRUE(soon([&] {
    job = platform::session_members(shell);
    return !job.empty();
  })) << "the sleep";
  // With nothing to save the window goes at once, before xdotool lets the keys go (it then fails
  // on the window it had).
  (void)app.press("ctrl+q");
  EXPECT_EQ(app.ended(30s), 0) << read_log(app.log());
  EXPECT_FALSE(running(shell)) << "the shell outlived the application";
  for (const pid_t pid : job) {
    EXPECT_TRUE(soon([&] { return !running(pid); })) << "the sleep outlived the application";
    ::kill(pid, SIGKILL);
  }
  if (running(shell)) platform::kill_session(shell);
}

std::string ollama_line(const std::string& content, bool done = false) {
  return json::Value{{"message", {{"role", "assistant"}, {"content", content}}}, {"done", done}}.dump() + "\n";
}

// The entry of a list in a QVASK report whose `key` is `value`.
std::optional<json::Value> entry(const json::Value& report, const char* list, const char* key, const std::string& value) {
  for (const auto& e : report[list]) {
    if (e[key] == value) return e;
  }
  return std::nullopt;
}

TEST(AppNotes, AsksThroughThePageWithTheOllamaStandIn) {
  TempDir dir;
  GuiSession session(dir / "session");
  ASSERT_TRUE(session.ready()) << "no Xvfb or dbus-daemon";
  ModelServer model;
  dir.write("config/settings.json", R"({"user_name": "Ann", "answer_provider": "ollama", "ollama_url": ")" +
                                        model.url() + R"(", "ollama_model": "llama"})");
  dir.write("Cortex/Kyoto trip.md", "# Kyoto trip\n\nWe stay in Gion for four nights.\n");
  dir.write("Cortex/Reading list.md", "# Reading list\n\nThe garden book.\n");
  // The answer comes in three pieces, two seconds apart.
  model.queue({200, "application/x-ndjson",
               {ollama_line("You stay "), ollama_line("in Gion "), ollama_line("[[Kyoto trip]]."), ollama_line("", true)},
               0ms, 2000ms});
  const std::string question = "Where do we stay in Kyoto?";
  const std::string answer = "You stay in Gion [[Kyoto trip]].";

  {
    AppRun app(session, dir, "app.log");
    ASSERT_TRUE(app.started()) << read_log(app.log());
    ASSERT_EQ(app.press("ctrl+k"), 0) << "xdotool is missing or found no window";
    ASSERT_TRUE(app.next("QVASK", [](const json::Value&) { return true; })) << read_log(app.log());
    ASSERT_EQ(app.type(question), 0);
    ASSERT_EQ(app.press("Return"), 0);

    // The first piece reaches the page while the stand-in still holds the rest back.
    ASSERT_TRUE(app.next("QVEVENT", [](const json::Value& e) { return e["kind"] == "token"; })) << read_log(app.log());
    EXPECT_EQ(reports(read_log(app.log()), "QVEVENT").size(), 1u) << read_log(app.log());
    app.screenshot("app-ask-streaming.png");
    ASSERT_TRUE(app.next("QVEVENT", [](const json::Value& e) { return e["kind"] == "done"; })) << read_log(app.log());
    std::string tokens;
    std::vector<std::string> kinds;
    for (const auto& text : reports(read_log(app.log()), "QVEVENT")) {
      auto e = *json::parse(text);
      kinds.push_back(e["kind"].get<std::string>());
      if (kinds.back() == "token") tokens += e["text"].get<std::string>();
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"token", "token", "token", "sources", "lit", "done"}));
    EXPECT_EQ(tokens, answer);
    // The model was asked the question.
    ASSERT_EQ(model.requests().size(), 1u);
    EXPECT_EQ(model.requests()[0].target, "/api/chat");
    EXPECT_EQ(json::parse(model.requests()[0].body)->at("messages").back()["content"], question);

    // The finished answer with its source and its actions.
    auto done = app.next("QVASK", [](const json::Value& v) {
      return v["sources"].size() == 1 && v["buttons"].size() == 2;
    });
    ASSERT_TRUE(done) << read_log(app.log());
    EXPECT_EQ((*done)["turns"].dump(), json::Value::array({{{"question", question}, {"reply", "You stay in Gion 1."},
                                                            {"state", "done"}}}).dump());
    EXPECT_EQ((*done)["sources"][0]["title"], "Kyoto trip");
    app.screenshot("app-ask-answered.png");

    // Settings opened over the answered chat closes with one Escape.
    const std::size_t dialogs = reports(read_log(app.log()), "QVDIALOG").size();
    ASSERT_EQ(app.press("ctrl+comma"), 0);
    EXPECT_EQ(report_after(app.log(), "QVDIALOG", dialogs + 1), "\"Settings\"");
    ASSERT_EQ(app.press("Escape"), 0);
    EXPECT_EQ(report_after(app.log(), "QVDIALOG", dialogs + 2), "null");

    // Its source opens the cited note in the editor.
    ASSERT_EQ(app.click((*done)["sources"][0]), 0);
    auto opened = app.next("QVEDITOR", [](const json::Value& v) { return v["path"] == "Kyoto trip.md" && v["text"].is_string(); });
    ASSERT_TRUE(opened) << read_log(app.log());
    EXPECT_EQ((*opened)["text"], "# Kyoto trip\n\nWe stay in Gion for four nights.\n");
    app.screenshot("app-ask-source-opened.png");

    // "Save as memory" writes the answer as a note under memory/.
    auto save = entry(*done, "buttons", "label", "Save as memory");
    ASSERT_TRUE(save) << done->dump();
    ASSERT_EQ(app.click(*save), 0);
    EXPECT_TRUE(app.next("QVASK", [](const json::Value& v) { return entry(v, "buttons", "label", "Saved to memory").has_value(); }))
        << read_log(app.log());
    app.screenshot("app-ask-saved.png");
  }
  std::vector<fs::path> memories;
  for (const auto& e : fs::recursive_directory_iterator(dir / "Cortex/memory")) {
    if (e.is_regular_file() && e.path().extension() == ".md") memories.push_back(e.path());
  }
  ASSERT_EQ(memories.size(), 1u);
  const std::string memory = read_file(memories[0]);
  EXPECT_NE(memory.find("\nAsked: Where do we stay in Kyoto?\n\nYou stay in Gion [[Kyoto trip]].\n\nSources:\n- [[Kyoto trip]]\n"),
            std::string::npos)
      << memory;

  // After a restart the chat is in the history and opens with its question and answer.
  AppRun again(session, dir, "again.log", false);
  ASSERT_TRUE(again.started()) << read_log(again.log());
  ASSERT_EQ(again.press("ctrl+k"), 0);
  // Clicked where it stays: the greeting takes a second line once the user's name has loaded,
  // which moves the list below it.
  auto listed = again.next("QVASK", [&](const json::Value& v) {
    return v["greeting"] == "What do you want to recall, Ann?" && entry(v, "chats", "title", question).has_value();
  });
  ASSERT_TRUE(listed) << read_log(again.log());
  again.screenshot("app-ask-history.png");
  ASSERT_EQ(again.click(*entry(*listed, "chats", "title", question)), 0);
  auto reopened = again.next("QVASK", [](const json::Value& v) { return v["turns"].size() == 1 && v["sources"].size() == 1; });
  ASSERT_TRUE(reopened) << read_log(again.log());
  EXPECT_EQ((*reopened)["turns"][0]["question"], question);
  EXPECT_EQ((*reopened)["turns"][0]["reply"], "You stay in Gion 1.");
  again.screenshot("app-ask-reopened.png");
}

}  // namespace
}  // namespace qv::testing
