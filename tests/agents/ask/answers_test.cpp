/*
 * Runs answer with three backends (search alone, a model server and a scripted Claude Code) and
 * compares the events that reach a recording sink. Notes come from a fake whose hits and failures
 * each test sets. The callback passed last tells answer whether its result is still wanted; once
 * it returns false, no further events are expected, not even a closing one. The other checks cover
 * what a chat hands back: turns and sessions read from JSON, the prompt built from earlier turns,
 * and the title for a memory.
 */
#include "agents/ask/answers.h"

#include <gtest/gtest.h>

#include <thread>

#include "agents/support/fake_claude.h"
#include "agents/support/model_server.h"
#include "core/ask/fakes.h"
#include "testing/temp_dir.h"

namespace qv::answers {
namespace {

using testing::FakeNotes;
using testing::hit_of;
using testing::ModelServer;
using testing::note;
using testing::RecordingSink;
using namespace std::chrono_literals;

const NoteSummary kA = note("A", "a.md", "Alpha"), kB = note("B", "b.md", "Beta"), kC = note("C", "c.md", "Gamma");

TEST(Answers, SearchOnly) {
  FakeNotes notes;
  notes.add(kA);
  notes.add(kC);  // B cannot be found: a source, but not lit
  // A is hit twice but becomes one source, so the numbers follow first appearance: A is 1, B is 2
  // and C is 3.
  notes.hits["q"] = {hit_of(kA), hit_of(kB), hit_of(kA), hit_of(kC)};
  RecordingSink rec;
  answer(SearchOnly{}, notes, Question{"q", {}, {}}, rec.sink(), [] { return true; });
  EXPECT_EQ(rec.events,
            (std::vector<std::string>{
                R"({"kind":"sources","notes":[{"n":1,"note_id":"A","path":"a.md","title":"Alpha"},{"n":2,"note_id":"B","path":"b.md","title":"Beta"},{"n":3,"note_id":"C","path":"c.md","title":"Gamma"}]})",
                R"({"kind":"lit","trace":[{"from":null,"to":"A","strength":1.0,"via":false},{"from":null,"to":"C","strength":1.0,"via":false}]})",
                R"({"kind":"done"})"}));
  // Forty hits are asked for although at most eight notes are listed, as the next block shows;
  // several hits may merge into one source.
  const SearchQuery& asked = notes.queries.at(0);
  EXPECT_EQ(asked.k, 40u);
  EXPECT_EQ(asked.min_relevance, 0.5);
  EXPECT_TRUE(asked.expand);

  // The twelve notes differ in id alone, sharing path and title. They count as separate notes, so
  // it is the limit of eight that shortens the list, not merging.
  for (int i = 0; i < 12; ++i) notes.hits["many"].push_back(hit_of(note(std::to_string(i), "n.md", "N")));
  RecordingSink many;
  ASSERT_TRUE(search_only(notes, "many", many.sink()));
  EXPECT_EQ(nlohmann::ordered_json::parse(many.events[0])["notes"].size(), 8u);

  // A failed search gives a single error event, with no sources before it and no done after it.
  notes.fail_search = true;
  RecordingSink failed;
  answer(SearchOnly{}, notes, Question{"q", {}, {}}, failed.sink(), [] { return true; });
  EXPECT_EQ(failed.events, (std::vector<std::string>{
                               R"({"kind":"error","message":"couldn't search the notes: couldn't reach Quillvane's engine: no host"})"}));
}

// Builds one newline-ended record of the streamed reply. The text goes into the JSON unescaped, so
// it must not hold quotes or backslashes.
std::string ollama_line(const std::string& text, bool done = false) {
  return R"({"message":{"content":")" + text + R"("},"done":)" + (done ? "true" : "false") + "}\n";
}

TEST(Answers, OllamaThroughTheLoopWithTheChatSoFar) {
  ModelServer server;
  server.queue({200, "application/x-ndjson", {ollama_line("From "), ollama_line("[[Alpha]]."), ollama_line("", true)}});
  FakeNotes notes;
  notes.add(kA);
  notes.add(kB);
  std::vector<HistoryTurn> history;
  // Turn 0 cites B, which exists; the other seven cite an id that the fake doesn't have.
  for (int i = 0; i < 8; ++i) history.push_back({"q" + std::to_string(i), "a", {i == 0 ? "B" : "missing"}});
  RecordingSink rec;
  answer(OllamaBackend{server.url(), "llama"}, notes, Question{" Alpha? ", history, "s-1"}, rec.sink(), [] { return true; });
  EXPECT_EQ(rec.kinds(), (std::vector<std::string>{"token", "token", "sources", "lit", "done"}));
  // The five latest pairs go to the model, then the question; B, cited by the first turn, is lit.
  const auto body = nlohmann::ordered_json::parse(server.requests().at(0).body);
  // One message comes first, then ten for five question and answer pairs, then the new question.
  // Of q0 to q7 the last five start at q3, so q3 is at index 1 and the trimmed question at index
  // 11.
  ASSERT_EQ(body["messages"].size(), 1u + 10u + 1u);
  EXPECT_EQ(body["messages"][1]["content"], "q3");
  EXPECT_EQ(body["messages"][11]["content"], "Alpha?");
  // Lighting uses the whole history, not just the five pairs sent: turn 0 is outside that window
  // and still lights B. Ids that can't be found are passed over.
  auto conversation = begin_from_history(notes, history);
  ASSERT_EQ(conversation.lit.size(), 1u);
  EXPECT_EQ(conversation.lit[0].note.id, "B");
}

TEST(Answers, AStaleAnswerStopsAtOnceAndSendsNoClosingEvent) {
  ModelServer server;
  server.queue({200, "application/x-ndjson", {ollama_line("a")}, 0ms, 0ms, true});
  FakeNotes notes;
  RecordingSink rec;
  // Atomic because the second thread writes it while answer reads it through the callback.
  std::atomic<bool> current{true};
  // Waits for the first event before making the answer stale, so the stop happens midway. The wait
  // ends after 200 tries of 10 ms, about two seconds, so a missing event can't hang the test.
  std::thread newer([&] {
    for (int i = 0; i < 200 && rec.count == 0; ++i) std::this_thread::sleep_for(10ms);
    current = false;
  });
  const auto started = std::chrono::steady_clock::now();
  answer(OllamaBackend{server.url(), "llama"}, notes, Question{"q", {}, {}}, rec.sink(), [&] { return current.load(); });
  newer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(rec.kinds(), std::vector<std::string>{"token"});
  // Ignoring the rest of the reply isn't enough: the server has to see its connection dropped.
  EXPECT_TRUE(server.wait_dropped(2s));

  RecordingSink failed;
  // An answer that is stale from the start sends nothing at all, not even an error.
  answer(OllamaBackend{server.url(), "llama"}, notes, Question{"q", {}, {}}, failed.sink(), [] { return false; });
  EXPECT_TRUE(failed.events.empty());
}

TEST(Answers, ClaudeCodeSessionsAndTheHistoryPrompt) {
  const std::vector<HistoryTurn> history{{" Q1 ", " A1 ", {}}, {"Q2", "A2", {}}};
  EXPECT_EQ(history_prompt(history, " Now? "), "Earlier in this chat:\n\nQ: Q1\nA: A1\n\nQ: Q2\nA: A2\n\nNow: Now?");
  // The heading stays even when there are no earlier turns.
  EXPECT_EQ(history_prompt({}, "Why?"), "Earlier in this chat:\n\nNow: Why?");

  const std::string result = R"({"type":"result","subtype":"success","result":"Done.","session_id":"s-2"})";
  struct Case {
    const char* name;
    std::optional<std::string> resume;
    std::vector<std::string> script;
    std::string want_input;
    bool resumed;  // the last run was asked to resume
  };
  // A kept session already holds the chat, so it gets the question alone. The history is put into
  // the prompt when the id is malformed, like "a b" with its space, or when the session turns out
  // to be forgotten; that last case ends with a run without --resume.
  const Case cases[] = {
      {"no session: the question alone", std::nullopt, {result}, "Why?", false},
      {"not a session id: the history", "a b", {result}, "Earlier in this chat:\n\nQ: Q1\nA: A1\n\nQ: Q2\nA: A2\n\nNow: Why?", false},
      {"a session Claude Code keeps", "s-1", {result}, "Why?", true},
      {"a session Claude Code forgot", "s-1", {"@forget", result},
       "Earlier in this chat:\n\nQ: Q1\nA: A1\n\nQ: Q2\nA: A2\n\nNow: Why?", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    testing::FakeClaude claude(tmp / "bin");
    claude.play(c.script);
    FakeNotes notes;
    RecordingSink rec;
    answer(ClaudeCodeBackend{{claude.program(), "quillvane", tmp / "ask", tmp / "cortex", std::nullopt}}, notes,
           Question{" Why? ", history, c.resume}, rec.sink(), [] { return true; });
    // The scripts hold no text deltas, hence no token events. The forgotten session's first
    // attempt must leave no trace here either.
    EXPECT_EQ(rec.kinds(), (std::vector<std::string>{"sources", "lit", "session", "done"}));
    EXPECT_EQ(claude.input(), c.want_input);
    const auto args = claude.args();
    EXPECT_EQ(std::find(args.begin(), args.end(), "--resume") != args.end(), c.resumed);
  }
}

TEST(Answers, RecordsAChatHandsBackAndTheMemoryTitle) {
  using J = json::Value;
  // A turn may be an object, where unknown fields are ignored and sources may be left out, or a
  // list of exactly three items.
  EXPECT_EQ(read_history_turn(J::parse(R"({"question":"q","answer":"a","other":1})")), (HistoryTurn{"q", "a", {}}));
  EXPECT_EQ(read_history_turn(J::parse(R"(["q","a",["n1"]])")), (HistoryTurn{"q", "a", {"n1"}}));
  EXPECT_EQ(read_history_turn(J::parse(R"(["q"])")).error(), "a turn list holds question, answer and sources");
  EXPECT_EQ(read_history_turn(J::parse(R"(["q","a",[],1])")).error(), "a turn list holds question, answer and sources");
  EXPECT_EQ(read_history_turn(J::parse(R"({"question":"q"})")).error(), "missing field `answer`");
  EXPECT_EQ(read_history_turn(J::parse(R"({"question":"q","answer":"a","sources":[1]})")).error(),
            "`sources` isn't a list of strings");

  // An object may omit resume, but a list must carry all three places, with null standing for no
  // command.
  EXPECT_EQ(read_session(J::parse(R"({"agent":"Claude Code","id":"s1"})")), (ask::Session{"Claude Code", "s1", {}}));
  EXPECT_EQ(read_session(J::parse(R"(["Claude Code","s1","claude --resume s1"])")),
            (ask::Session{"Claude Code", "s1", "claude --resume s1"}));
  EXPECT_EQ(read_session(J::parse(R"(["Claude Code","s1",null])")), (ask::Session{"Claude Code", "s1", {}}));
  EXPECT_EQ(read_session(J::parse(R"(["Claude Code","s1"])")).error(), "a session list holds agent, id and resume");
  EXPECT_EQ(read_session(J::parse(R"({"agent":"Claude Code","id":"s1","resume":3})")).error(),
            "`resume` isn't a string or null");

  // Outer spaces and the closing question marks are dropped, so a question made of nothing else
  // gives an empty title.
  EXPECT_EQ(memory_title("  Why??? \n"), "Why");
  EXPECT_EQ(memory_title("???"), "");
  EXPECT_EQ(memory_title(std::string(100, 'x')), std::string(80, 'x'));
  EXPECT_EQ(memory_title(std::string(90, 'e') + "\u00e9"), std::string(80, 'e'));
  // Shows that the limit counts characters, not bytes: a cut at 80 bytes would keep just 40 of
  // these letters.
  std::string accents;
  for (int i = 0; i < 85; ++i) accents += "\u00e9";
  EXPECT_EQ(memory_title(accents).size(), 160u);  // 80 characters of two bytes
}

}  // namespace
}  // namespace qv::answers
