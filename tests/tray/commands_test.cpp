/*
 * Drives the tray's commands through TrayDispatcher with fakes on each side: FakeProgram logs what
 * is asked of the program, CountingHost counts note requests, QuietMicrophone holds recordings
 * open and RecordingWindow keeps what they send. Fixture wires them to a Tray over temporary
 * folders, and its call() turns a command into one string to compare. Notices and messages may
 * come from other threads, so the pill test waits on conditions instead of sleeping. Two closing
 * tests check the helpers for program arguments and the models folder.
 */
#include "tray/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "dictation/support/speech_model.h"
#include "mcp/json_writer.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "tray/places.h"
#include "tray/prefs.h"

namespace qv::tray {
namespace {

namespace fs = std::filesystem;

// Logs calls as text for exact comparison. pill is guarded by mutex_ because notices may come from
// any thread; calls has no lock, and the tests read it after the command has answered.
class FakeProgram final : public TrayProgram {
 public:
  std::vector<std::string> calls;
  // Must be set before a command that switches the overlay or a microphone notice, both of which
  // go through it.
  Tray* tray = nullptr;

  void act(std::string_view action) override {
    calls.push_back("act " + std::string(action));
    if (action == "overlay") (void)write_prefs(tray->prefs_file(), Prefs{!read_prefs(tray->prefs_file())});
  }
  void hide(std::string_view window) override { calls.push_back("hide " + std::string(window)); }
  std::expected<void, std::string> fit_menu(std::string_view window, std::uint32_t w, std::uint32_t h) override {
    calls.push_back("fit_menu " + std::string(window) + " " + std::to_string(w) + "x" + std::to_string(h));
    return {};
  }
  std::expected<void, std::string> fit_pill(std::string_view window, std::uint32_t w, std::uint32_t h) override {
    calls.push_back("fit_pill " + std::string(window) + " " + std::to_string(w) + "x" + std::to_string(h));
    return {};
  }
  void spawn_quick() override { calls.push_back("spawn_quick"); }
  // Whether a microphone was open at each notice, as the pill would show it.
  void microphone_changed() override {
    std::lock_guard lock(mutex_);
    pill.push_back(tray->microphone_open());
    changed_.notify_all();
  }
  // The pill after the `count`th notice (which may come from any thread); none after a minute.
  std::optional<bool> pill_after(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::minutes(1), [&] { return pill.size() >= count; })) return std::nullopt;
    // Counts from 1 and reads that notice's own entry, so later notices don't change the answer:
    // pill_after(3) reads pill[2].
    return pill[count - 1];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> pill;
};

// A host that only counts requests: the argument rules must stop a call before it.
class CountingHost final : public NoteHost {
 public:
  // The count lives in the fixture, because the factory there makes a new host at each call and a
  // count kept here would start again from 0.
  explicit CountingHost(int& requests) : requests_(requests) {}
  client::Result<std::optional<std::string>> read(std::string_view) override {
    ++requests_;
    return std::optional<std::string>("text");
  }
  client::Result<void> save(std::string_view, std::string_view, std::optional<std::string>) override {
    ++requests_;
    return {};
  }
  client::Result<std::string> create(std::string_view, std::string_view, std::string_view) override {
    ++requests_;
    return std::string("x.md");
  }

 private:
  int& requests_;
};

// A microphone that hears nothing. Its streams close only once `closes` is ready: until then the
// recording's end is held back.
class QuietMicrophone final : public dictation::Microphone {
 public:
  // A shared future lets each stream wait on the same promise; once it is set, streams opened
  // later close without waiting.
  explicit QuietMicrophone(std::shared_future<void> closes) : closes_(std::move(closes)) {}
  std::expected<dictation::CaptureFormat, Failure> default_format() override { return dictation::CaptureFormat{}; }
  std::expected<std::unique_ptr<dictation::CaptureStream>, Failure> open(const dictation::CaptureFormat&,
                                                                         dictation::OnFrames,
                                                                         dictation::OnStreamError) override {
    return std::make_unique<Stream>(closes_);
  }

 private:
  struct Stream final : dictation::CaptureStream {
    explicit Stream(std::shared_future<void> until) : closes(std::move(until)) {}
    // Blocks the thread that destroys the stream. A test that opens a microphone must therefore
    // fulfil the fixture's close_microphones, which is declared before the tray and so isn't
    // destroyed until the tray is gone.
    ~Stream() override { closes.wait(); }
    std::expected<void, Failure> start() override { return {}; }
    std::shared_future<void> closes;
  };
  std::shared_future<void> closes_;
};

// The window the commands were called from: the messages of each channel it made.
class RecordingWindow final : public desktop::WindowShell {
 public:
  std::shared_ptr<desktop::Channel> channel(std::uint64_t id) override { return std::make_shared<Recorder>(*this, id); }
  void emit(std::string_view, std::string) override {}
  std::optional<fs::path> pick_folder(std::string_view, const fs::path&) override { return std::nullopt; }
  void restart(const fs::path&) override {}

  // Waits (a minute at most) until channel `id` was sent a message holding `part`.
  bool heard(std::uint64_t id, std::string_view part) {
    std::unique_lock lock(mutex_);
    // The search covers all messages kept for the channel, so one that arrived before the wait
    // began counts too. Asking for a channel with none yet just adds an empty list.
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] {
      return std::ranges::any_of(messages_[id], [&](const std::string& m) { return m.find(part) != std::string::npos; });
    });
  }

 private:
  // Holds just the number and a reference to the window, where the messages are kept; two channels
  // with one number share a list, and the window must outlive both.
  struct Recorder final : desktop::Channel {
    Recorder(RecordingWindow& owner, std::uint64_t number) : window(owner), id(number) {}
    bool send(std::string text) override {
      std::lock_guard lock(window.mutex_);
      window.messages_[id].push_back(std::move(text));
      window.changed_.notify_all();
      return true;
    }
    bool send_bytes(std::string bytes) override { return send(std::move(bytes)); }
    RecordingWindow& window;
    std::uint64_t id;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::uint64_t, std::vector<std::string>> messages_;
};

// The member order matters: the folders, the count and the promise must exist before the tray's
// constructor uses or captures them, and the dispatcher needs both tray and program.
struct Fixture {
  testing::TempDir config;
  testing::TempDir data;
  int requests = 0;
  std::promise<void> close_microphones;
  Tray tray;
  FakeProgram program;
  RecordingWindow shell;
  TrayDispatcher dispatcher;

  Fixture()
      : tray(
            config.path(), std::nullopt, data.path(),
            [this](const fs::path&) -> std::expected<std::unique_ptr<NoteHost>, std::string> {
              return std::make_unique<CountingHost>(requests);
            },
            [closes = close_microphones.get_future().share()] { return std::make_unique<QuietMicrophone>(closes); }),
        dispatcher(tray, program) {
    program.tray = &tray;
    config.write("settings.json", R"({"cortex":")" + (data / "cortex").string() + R"("})");
  }

  // The answer, "o" and JSON or "e" and the sentence; "unhandled" when no command has the name.
  std::string call(const std::string& command, const std::string& args = "", const std::string& window = "menu") {
    // The callback holds a share of the promise, so it stays valid on whichever thread the answer
    // comes. set_value throws when called twice, so a command has to answer once.
    auto answer = std::make_shared<std::promise<std::string>>();
    auto future = answer->get_future();
    TrayInvocation invocation{command, args, window, &shell, [answer](desktop::Reply r) {
                                answer->set_value((r.kind == desktop::Reply::Kind::error ? "e" : "o") + r.body);
                              }};
    // An unknown name gets no answer to wait for, so this must return before get(), which has no
    // time limit.
    if (!dispatcher.serve(std::move(invocation))) return "unhandled";
    return future.get();
  }
};

TEST(TrayCommands, RefuseArgumentsThePagesNeverSendBeforeTheBodyRuns) {
  Fixture f;
  struct Case {
    const char* command;
    const char* args;
    const char* key;  // named in the refusal
  };
  // Each row breaks one rule, such as a fraction, a negative number, a missing key, 4294967296
  // (one past the largest 32-bit unsigned value), a wrong type, or new_note where newNote is
  // expected.
  const Case cases[] = {
      {"menu_fit", R"({"width":12.5,"height":10})", "width"},
      {"menu_fit", R"({"width":-1,"height":10})", "width"},
      {"menu_fit", R"({"width":10})", "height"},
      {"pill_fit", R"({"width":4294967296,"height":10})", "width"},
      {"quick_list", R"({"dir":"","limit":-3})", "limit"},
      {"quick_list", R"({"dir":3,"limit":3})", "dir"},
      {"quick_append", R"({"path":"a.md","new_note":"","entry":"x"})", "newNote"},
      {"quick_write", R"({"path":"a.md"})", "text"},
      {"tray_act", R"({})", "action"},
      {"dictation_start", R"({"events":"nope"})", "events"},
  };
  for (const auto& c : cases) {
    const std::string answer = f.call(c.command, c.args);
    EXPECT_EQ(answer.substr(0, 1), "e") << c.command << " " << c.args;
    EXPECT_NE(answer.find(std::string("`") + c.key + "`"), std::string::npos) << answer;
    EXPECT_NE(answer.find(c.command), std::string::npos) << answer;
  }
  // Refused calls must leave no trace; the valid menu_fit after them shows that the log does fill
  // when the arguments are right.
  EXPECT_TRUE(f.program.calls.empty());
  EXPECT_EQ(f.requests, 0);
  EXPECT_EQ(f.call("menu_fit", R"({"width":280,"height":196})"), "onull");
  EXPECT_EQ(f.program.calls, std::vector<std::string>{"fit_menu menu 280x196"});
}

TEST(TrayCommands, FindCommandsOnlyByTheirExactNames) {
  Fixture f;
  EXPECT_EQ(f.call("Tray_status"), "unhandled");
  EXPECT_EQ(f.call("tray_status "), "unhandled");
  EXPECT_EQ(f.call("open_note"), "unhandled");
  // Has to change with the command table, whenever a command is added or removed.
  EXPECT_EQ(tray_commands().size(), 19u);
}

TEST(TrayCommands, StatusViewAndActions) {
  Fixture f;
  // The whole text is compared, so the field order and the version are pinned here too.
  EXPECT_EQ(f.call("tray_status"), R"(o{"status":null,"overlay":true,"quick_keys":"Ctrl+Alt+N","version":"0.9.1"})");
  // The overlay switch leaves the menu open and answers the flipped setting.
  EXPECT_EQ(f.call("tray_act", R"({"action":"overlay"})"),
            R"(o{"status":null,"overlay":false,"quick_keys":"Ctrl+Alt+N","version":"0.9.1"})");
  EXPECT_EQ(f.program.calls, std::vector<std::string>{"act overlay"});
  f.program.calls.clear();
  // These actions hide the calling window first and then act. The name isn't checked on the way:
  // "nonsense" reaches the program as well.
  for (const char* action : {"quick", "open", "nonsense"}) {
    f.call("tray_act", std::string(R"({"action":")") + action + "\"}");
    EXPECT_EQ(f.program.calls, (std::vector<std::string>{"hide menu", std::string("act ") + action}));
    f.program.calls.clear();
  }
  TrayStatus s;
  s.name = "Work";
  f.tray.store_status(s);
  EXPECT_NE(f.call("tray_status").find(R"("status":{"name":"Work")"), std::string::npos);
  // The hide commands hide the window that called, whichever name it used.
  f.call("menu_hide", "", "quick");
  f.call("quick_hide", "", "quick");
  f.call("pill_open", "", "pill");
  EXPECT_EQ(f.program.calls, (std::vector<std::string>{"hide quick", "hide quick", "spawn_quick"}));
}

TEST(TrayCommands, APendingDictationIsTakenOnce) {
  Fixture f;
  EXPECT_EQ(f.call("quick_take_dictate"), "ofalse");
  // Two requests before a take count as one: the first take answers true and the second false.
  f.tray.request_dictation();
  f.tray.request_dictation();
  EXPECT_EQ(f.call("quick_take_dictate"), "otrue");
  EXPECT_EQ(f.call("quick_take_dictate"), "ofalse");
}

TEST(TrayCommands, NoteCommandsCheckThePathBeforeTheyReachTheHost) {
  Fixture f;
  // A path that climbs out, an absolute one and one whose extension is in capitals are refused,
  // and the count stays 0.
  EXPECT_EQ(f.call("quick_read", R"({"path":"../x.md"})"), "e../x.md isn't a note in the cortex");
  EXPECT_EQ(f.call("quick_write", R"({"path":"/x.md","text":""})"), "e/x.md isn't a note in the cortex");
  EXPECT_EQ(f.call("quick_append", R"({"path":"x.MD","newNote":"","entry":""})"), "ex.MD isn't a note in the cortex");
  EXPECT_EQ(f.requests, 0);
  EXPECT_EQ(f.call("quick_read", R"({"path":"Inbox/x.md"})"), R"(o"text")");
  EXPECT_EQ(f.call("quick_context"), "o" + json::write_compact(quick_context(f.data / "cortex")));
  EXPECT_EQ(f.call("quick_list", R"({"dir":"","limit":60})"), "o[]");
}

// The pill shows while any recording's microphone is open: a newer recording's start stops the
// older one, whose end, coming after, must not hide it; and a recording that ends at once leaves
// it hidden, whichever of its end and its start's answer comes first.
TEST(TrayCommands, ThePillShowsWhileAnyRecordingListens) {
  testing::TempDir models;
  testing::write_speech_model(models / "tiny.bin");
  testing::ScopedEnv model({{"QUILLVANE_WHISPER_MODEL", (models / "tiny.bin").string()}});
  Fixture f;
  ASSERT_EQ(f.call("dictation_start", R"({"events":"__CHANNEL__:1"})", "quick"), "onull");
  EXPECT_EQ(f.program.pill_after(1), true);
  // The first recording's end is held back until the second has started.
  ASSERT_EQ(f.call("dictation_start", R"({"events":"__CHANNEL__:2"})", "quick"), "onull");
  EXPECT_EQ(f.program.pill_after(2), true);
  // Releases the streams. The first recording can now finish while the second still listens, so
  // the third notice must again read true; the fourth, after the stop, reads false.
  f.close_microphones.set_value();
  ASSERT_TRUE(f.shell.heard(1, R"("kind":"end")"));
  EXPECT_EQ(f.program.pill_after(3), true) << "the older recording's end hid the pill over the newer one";
  EXPECT_EQ(f.call("dictation_stop", "", "quick"), "onull");
  ASSERT_TRUE(f.shell.heard(2, R"("kind":"end")"));
  EXPECT_EQ(f.program.pill_after(4), false);

  // A model that cannot load ends the recording at once (a fresh engine: the loaded one keeps its
  // model).
  models.write("broken.bin", "not a model");
  testing::ScopedEnv broken({{"QUILLVANE_WHISPER_MODEL", (models / "broken.bin").string()}});
  Fixture g;
  // Set in advance, so no stream holds back the end.
  g.close_microphones.set_value();
  ASSERT_EQ(g.call("dictation_start", R"({"events":"__CHANNEL__:1"})", "quick"), "onull");
  ASSERT_TRUE(g.shell.heard(1, R"("kind":"end")"));
  // Waits for two notices, one for the end and one for the start's answer; their order isn't
  // fixed, so the state after both is what counts.
  EXPECT_EQ(g.program.pill_after(2), false);
}

TEST(TrayCommands, DictationNeedsADataFolderForItsModel) {
  testing::TempDir config;
  Tray tray(config.path(), std::nullopt, std::nullopt, engine_hosts(std::nullopt));
  FakeProgram program;
  TrayDispatcher dispatcher(tray, program);
  std::string answer;
  // The answer is read right after serve returns, so dictation_status has to answer before that;
  // quick_read may answer from another thread and is awaited through a promise.
  dispatcher.serve({"dictation_status", "", "quick", nullptr, [&](desktop::Reply r) { answer = r.body; }});
  EXPECT_EQ(answer,
            R"({"available":false,"reason":"There's no data folder to keep the speech model in.","model_installed":false,"model_bytes":190098681})");
  std::promise<std::string> started;
  dispatcher.serve({"quick_read", R"({"path":"a.md"})", "quick", nullptr, [&](desktop::Reply r) { started.set_value(r.body); }});
  EXPECT_EQ(started.get_future().get(), "There's no data folder to find Quillvane's engine in.");
}

TEST(TrayPlaces, TakesTheFirstAppOptionsValue) {
  using Args = std::vector<std::string>;
  // The first value wins, wherever the option stands; a bare --app at the end and the --app=/a
  // form both give none.
  EXPECT_EQ(app_argument(Args{"--app", "/a", "--app", "/b"}), fs::path("/a"));
  EXPECT_EQ(app_argument(Args{"x", "--app", "/a"}), fs::path("/a"));
  EXPECT_EQ(app_argument(Args{"--app"}), std::nullopt);
  EXPECT_EQ(app_argument(Args{"--app=/a"}), std::nullopt);
  EXPECT_EQ(app_argument(Args{}), std::nullopt);
}

TEST(TrayPlaces, TheSpeechModelsLiveOnlyInTheDataFolder) {
  EXPECT_EQ(models_folder(fs::path("/data")), fs::path("/data/models"));
  EXPECT_EQ(models_folder(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace qv::tray
