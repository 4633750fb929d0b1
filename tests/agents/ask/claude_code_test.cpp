/*
 * Runs claude_code::run against a fake program that plays scripted output, then checks both sides:
 * the events and outcome that come back, and the arguments, input and config file the program was
 * given. An outcome is an error, a success with a text and session id, or an empty success when
 * the run was stopped early. Stopping must also end the process and the child it started. The last
 * test covers the helpers that find the program, check session ids and build the command for
 * resuming a session.
 */
#include "agents/ask/claude_code.h"

#include <gtest/gtest.h>

#include <thread>

#include "agents/support/fake_claude.h"
#include "base/hash.h"
#include "core/ask/fakes.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::claude_code {
namespace {

using testing::FakeClaude;
using testing::FakeNotes;
using testing::note;
using testing::RecordingSink;
using namespace std::chrono_literals;

const NoteSummary kA = note("A", "memory/a.md", "Alpha"), kB = note("B", "notes/b.md", "Beta"),
                  kC = note("C", "notes/c.md", "Gamma");

// Member order matters: tmp must exist before the paths built from it, and claude before config,
// which asks it for the program's path. The spaces around the model name and the question are
// there to be trimmed.
struct World {
  testing::TempDir tmp;
  FakeClaude claude{tmp / "bin"};
  FakeNotes notes;
  RecordingSink rec;
  Config config{claude.program(), "/opt/q/quillvane", tmp / "ask", tmp / "cortex", " opus "};
  World() {
    for (const auto& n : {kA, kB, kC}) notes.add(n);
    notes.edges = {{"A", "B"}};
  }
  Outcome run(const std::optional<std::string>& resume = std::nullopt, RunOptions options = {}) {
    return claude_code::run(config, notes, "  What is alpha?\n", resume, rec.sink(), options);
  }
};

// The text is placed in the JSON as it is, so it must not need escaping.
std::string delta(const std::string& text) {
  return R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
         text + R"("}},"session_id":"s-1"})";
}
const std::string kToolStart =
    R"({"type":"stream_event","event":{"type":"content_block_start","index":1,"content_block":{"type":"tool_use"}}})";

TEST(ClaudeCode, ARunStreamsEventsAndEndsWithSourcesAndTheSession) {
  World w;
  // The script mixes in what the reader must put up with: two tool starts in a row, a search
  // result that repeats A and names an unknown Z, a line that isn't JSON and an empty delta.
  w.claude.play({
      R"({"type":"system","subtype":"init","session_id":"s-1"})",
      delta("Let me "), delta("check."), kToolStart, kToolStart,
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"x"},{"type":"tool_use","id":"t1","name":"mcp__quillvane__search_memory","input":{"query":"alpha"}}]}})",
      R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":[{"type":"text","text":"[{\"note_id\":\"A\"},{\"note_id\":\"A\"},{\"note_id\":\"B\"},{\"note_id\":\"Z\"}]"}]}]}})",
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t2","name":"mcp__quillvane__get_note","input":{"id":"notes/c.md"}},{"type":"tool_use","id":"t3","name":"mcp__quillvane__related","input":{"id":"nothing"}},{"type":"tool_use","id":"t4","name":"Bash","input":{}}]}})",
      "not json at all",
      delta(""), delta("Alpha is first [[Alpha]] and [[notes/c.md]]."),
      R"({"type":"result","subtype":"success","is_error":false,"result":"\n Alpha is first [[Alpha]] and [[notes/c.md]]. \n","session_id":"s-1"})",
  });
  auto outcome = w.run();
  ASSERT_TRUE(outcome) << outcome.error().sentence();
  ASSERT_TRUE(*outcome);
  // The text is taken from the result line and trimmed; "Let me check." came before a tool call
  // and isn't part of it.
  EXPECT_EQ((*outcome)->text, "Alpha is first [[Alpha]] and [[notes/c.md]].");
  EXPECT_EQ((*outcome)->session, "s-1");
  // The first tool start discards the two tokens so far, and the second has nothing left to
  // discard. Each of the four tool uses gives a step; the search and the note read also light
  // notes, while an unknown id and Bash don't. The non-JSON line and the empty delta leave no
  // event. No done event comes from run; the list ends with the session.
  EXPECT_EQ(w.rec.kinds(), (std::vector<std::string>{"token", "token", "discard", "step", "lit", "step", "lit", "step",
                                                     "step", "token", "sources", "lit", "session"}));
  // A is lit once despite its two entries, Z is dropped, and B is reached from A. B's strength is
  // 0.93 times 0.45, which is 0.4185; the long tail is floating-point rounding, so even a
  // reordered calculation could change this text.
  EXPECT_EQ(w.rec.events[4],
            R"({"kind":"lit","trace":[{"from":null,"to":"A","strength":0.45,"via":false},{"from":"A","to":"B","strength":0.41850000000000004,"via":false}]})");
  EXPECT_EQ(w.rec.events[3], "{\"kind\":\"step\",\"label\":\"Searching \u201calpha\u201d\",\"note\":null}");
  // The tool was given a path, and the label shows the title of the note found there. In the next
  // step nothing is found, so the label falls back to the given id.
  EXPECT_EQ(w.rec.events[5], R"({"kind":"step","label":"Reading Gamma","note":{"path":"notes/c.md","title":"Gamma"}})");
  EXPECT_EQ(w.rec.events[7], R"({"kind":"step","label":"Following links from nothing","note":null})");
  EXPECT_EQ(w.rec.events[8], R"({"kind":"step","label":"Using Bash","note":null})");
  // Sources follow the links in the answer, one by title and one by path. B was lit by the search
  // but is not cited, so it is absent.
  EXPECT_EQ(w.rec.events[10],
            R"({"kind":"sources","notes":[{"n":1,"note_id":"A","path":"memory/a.md","title":"Alpha"},{"n":2,"note_id":"C","path":"notes/c.md","title":"Gamma"}]})");
  const auto mcp = config_path(w.config);
  // The name takes the first 16 hex digits of the cortex path's hash, so the same cortex gets the
  // same file name on every run.
  EXPECT_EQ(mcp, w.tmp / "ask" / ("mcp-" + core::sha256_hex((w.tmp / "cortex").string()).substr(0, 16) + ".json"));
  // The command refers to the config file, so resuming by hand needs that file to remain after the
  // run.
  EXPECT_EQ(w.rec.events[12], R"({"kind":"session","agent":"Claude Code","id":"s-1","resume":")" +
                                  w.claude.program().string() + " --resume s-1 --mcp-config " + mcp.string() +
                                  R"( --model opus"})");
  EXPECT_EQ(testing::read_file(mcp),
            R"({"mcpServers":{"quillvane":{"type":"stdio","command":"/opt/q/quillvane","args":["mcp","serve","--cortex",")" +
                (w.tmp / "cortex").string() + R"(","--client","ask"]}}})");
  EXPECT_EQ(w.claude.input(), "What is alpha?");
  auto args = w.claude.args();
  // Six fixed arguments, the system prompt and the eleven compared below make 18. The question
  // isn't among them; it is passed as input.
  ASSERT_EQ(args.size(), 18u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 6),
            (std::vector<std::string>{"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                                      "--system-prompt"}));
  EXPECT_TRUE(args[6].starts_with("You answer the user's questions"));
  EXPECT_EQ(std::vector<std::string>(args.begin() + 7, args.end()),
            (std::vector<std::string>{
                "--strict-mcp-config", "--mcp-config", mcp.string(), "--tools", "", "--allowedTools",
                "mcp__quillvane__search_memory,mcp__quillvane__get_note,mcp__quillvane__related", "--disallowedTools",
                "mcp__quillvane__wake_up,mcp__quillvane__list_recent,mcp__quillvane__write_memory,"
                "mcp__quillvane__append_to_note,mcp__quillvane__record_decision,mcp__quillvane__add_fact,"
                "mcp__quillvane__revalidate_fact,mcp__quillvane__retire_fact,mcp__quillvane__deprecate_decision",
                "--model", "opus"}));
}

TEST(ClaudeCode, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    std::optional<std::string> resume;
    std::string want;
  };
  // With no result line, the last error line that isn't blank is reported, or the exit code if
  // there was none. With a result line, either is_error or a subtype other than success makes the
  // run fail, so "success" with is_error set still counts as an error. The message prefers the
  // result's text, then the subtype with its underscores turned to spaces.
  const Case cases[] = {
      {"no result, error text", {"@err first", "@err second", "@err ", "@exit 2"}, std::nullopt, "Claude Code: second"},
      {"no result, nothing said", {"@exit 1"}, std::nullopt, "Claude Code stopped without answering (exit code: 1)"},
      {"ran out of turns", {R"({"type":"result","subtype":"error_max_turns","result":""})"}, std::nullopt,
       "Claude Code: it ran out of turns"},
      {"an error with a text", {R"({"type":"result","subtype":"success","is_error":true,"result":"API Error: 529"})"},
       std::nullopt, "Claude Code: API Error: 529"},
      {"a subtype with underscores", {R"({"type":"result","subtype":"error_during_execution"})"}, std::nullopt,
       "Claude Code: error during execution"},
      {"neither", {R"({"type":"result","is_error":true})"}, std::nullopt, "Claude Code: the answer failed"},
      {"a line that is not UTF-8", {R"(@raw {"type":"x\xff"}\n)"}, std::nullopt,
       "Claude Code's output was cut off: stream did not contain valid UTF-8"},
      {"not a session id", {}, "a.b", "Not a Claude Code session: a.b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.claude.play(c.script);
    auto outcome = w.run(c.resume);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().sentence(), c.want);
  }
  // A program that can't be started is an error naming the path tried, and the fake has no process
  // id.
  World w;
  w.config.program = w.tmp / "missing" / "claude";
  EXPECT_EQ(w.run().error().sentence(), "Couldn't run " + w.config.program.string() + ": No such file or directory (os error 2)");
  EXPECT_EQ(w.claude.pid(), 0);  // nothing started for a bad session id either
}

// A run can be stopped by the cancelled callback or by the sink refusing an event. Both give a
// success holding nothing, so a caller can tell a stop from a failure.
TEST(ClaudeCode, ACancelOrARefusedEventEndsClaudeCodeAndWhatItStarted) {
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "cancelled");
    World w;
    // The 30-second sleep far exceeds the five seconds allowed below, so a run that merely waited
    // for the program would fail the test.
    w.claude.play({"@child", delta("Partial"), "@sleep 30", delta("never")});
    std::atomic<bool> cancel{false};
    RunOptions options;
    options.cancelled = [&] { return cancel.load(); };
    if (refuse) w.rec.refuse_from = 1;
    std::thread canceller;
    if (!refuse) {
      // run blocks this thread, so the cancel has to come from another one. It waits for the first
      // event, so that the program is known to be running.
      canceller = std::thread([&] {
        for (int i = 0; i < 200 && w.rec.count == 0; ++i) std::this_thread::sleep_for(10ms);
        cancel = true;
      });
    }
    const auto started = std::chrono::steady_clock::now();
    auto outcome = w.run(std::nullopt, options);
    ASSERT_TRUE(outcome) << outcome.error().sentence();
    EXPECT_FALSE(*outcome);
    // No thread was started in the refused case, and joining an empty std::thread throws.
    if (canceller.joinable()) canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The program itself must be gone by the time run returns. Its child may take a moment longer,
    // so that is polled for about two seconds, 100 tries of 20 ms.
    EXPECT_TRUE(FakeClaude::ended(w.claude.pid()));
    bool child_ended = false;
    for (int i = 0; i < 100 && !child_ended; ++i, std::this_thread::sleep_for(20ms))
      child_ended = FakeClaude::ended(w.claude.child_pid());
    EXPECT_TRUE(child_ended);
  }
}

TEST(ClaudeCode, CommandLinesAndNames) {
  testing::TempDir tmp;
  FakeClaude claude(tmp / "bin");
  testing::ScopedEnv path({{"PATH", (tmp / "bin").string()}});
  Config config{claude.program(), "q", tmp / "ask", tmp / "c", std::nullopt};
  // The name is trimmed and looked up on PATH, which holds just the fake's folder. Blank names and
  // directories are not programs.
  EXPECT_EQ(which(" claude "), claude.program());
  EXPECT_EQ(which("   "), std::nullopt);
  EXPECT_EQ(which((tmp / "bin").string()), std::nullopt);
  // A program that PATH finds is written by its short name, one elsewhere by its full path. Quotes
  // appear where an argument holds a space.
  EXPECT_EQ(command_line(config, "/d/mcp x.json", "abc_1"), "claude --resume abc_1 --mcp-config '/d/mcp x.json'");
  config.model = "  sonnet ";
  config.program = tmp / "elsewhere" / "claude";
  EXPECT_EQ(command_line(config, "/d/m.json", "abc"),
            config.program.string() + " --resume abc --mcp-config /d/m.json --model sonnet");
  // An invalid session id gives no command at all.
  EXPECT_EQ(command_line(config, "/d/m.json", "a b"), std::nullopt);

  for (const char* good : {"a", "0-_x", "abc-DEF_123"}) EXPECT_TRUE(is_session_id(good)) << good;
  // An id starts with a letter or digit and may go on with hyphens and underscores. The limit is
  // 128 characters: 129 is refused here and 128 accepted below.
  for (std::string bad : {std::string(), std::string("-a"), std::string("_a"), std::string("a.b"), std::string("a b"),
                          std::string(129, 'a')})
    EXPECT_FALSE(is_session_id(bad)) << bad;
  EXPECT_TRUE(is_session_id(std::string(128, 'a')));

  // Blank lines at the end are passed over, the same rule that makes "second" the reported error
  // in the Failures test. Text with no other lines gives an empty string.
  EXPECT_EQ(last_line("first\nsecond\n\n"), "second");
  EXPECT_EQ(last_line("  only \r\n"), "only");
  EXPECT_EQ(last_line(" \n \n"), "");
}

}  // namespace
}  // namespace qv::claude_code
