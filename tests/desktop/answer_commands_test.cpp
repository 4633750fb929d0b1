// The AI chat's commands invoked by name as the page invokes them, against a real host on a
// temporary cortex and a loopback Ollama stand-in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "agents/support/fake_claude.h"
#include "agents/support/model_server.h"
#include "desktop/support/command_env.h"
#include "mcp/json_writer.h"
#include "testing/scoped_env.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::CommandEnv;
using testing::ModelServer;

std::string ollama_line(const std::string& content, bool done = false) {
  nlohmann::ordered_json j;
  j["message"] = {{"role", "assistant"}, {"content", content}};
  j["done"] = done;
  return j.dump() + "\n";
}

// Reads bytes unchanged; a file that cannot be opened gives an empty string, so a comparison with
// expected text fails instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets its own model server, while the environment is reached through a reference that
// CommandEnv::get hands out.
class AnswerCommands : public ::testing::Test {
 protected:
  CommandEnv& env = CommandEnv::get();
  ModelServer server;
  Reply call(const std::string& command, const std::string& args = "") { return env.call(command, args); }

  void use_ollama() { use_ollama(server); }
  // Starts from a fresh General, so every field not set here goes back to its default. The ASSERT
  // leaves only this helper when it fails; the calling test runs on.
  void use_ollama(const ModelServer& at) {
    General general;
    general.ollama_url = at.url();
    general.ollama_model = "llama";
    ASSERT_TRUE(env.state().settings().set_general(general));
  }
  // The question is escaped, but the history is spliced in as raw JSON, which lets a test pass a
  // malformed one. Channel 11 becomes "events":"__CHANNEL__:11", the text form in which the page
  // hands over a channel.
  static std::string ask_args(const std::string& question, int channel, const std::string& history = "[]") {
    return R"({"question":)" + json::write_compact(json::Value(question)) + R"(,"history":)" + history +
           R"(,"resume":null,"events":"__CHANNEL__:)" + std::to_string(channel) + "\"}";
  }
  // The kinds of the events sent on a channel so far, in order of arrival. The order is part of
  // what the tests compare, so a late or repeated event shows up as a difference.
  std::vector<std::string> kinds(int channel) {
    std::vector<std::string> out;
    for (const auto& m : env.shell().messages(channel)) out.push_back(json::Value::parse(m)["kind"].get<std::string>());
    return out;
  }
};

TEST_F(AnswerCommands, AskStreamsTheAnswerWithItsSourcesThenDone) {
  use_ollama();
  ASSERT_EQ(call("create_note", R"({"dir":"","title":"Alpha","body":"Alpha is the first letter.\n"})"),
            Reply::json_text("\"Alpha.md\""));
  // Three lines are streamed but two token events are expected: the closing line has empty content
  // and only ends the answer.
  server.queue({200, "application/x-ndjson", {ollama_line("From "), ollama_line("[[Alpha]]."), ollama_line("", true)}});
  EXPECT_EQ(call("ask", ask_args("What is alpha?", 11, R"([["Earlier?","Yes.",[]]])")), Reply::null());
  EXPECT_EQ(kinds(11), (std::vector<std::string>{"token", "token", "sources", "lit", "done"}));
  const auto sources = json::Value::parse(env.shell().messages(11).at(2));
  ASSERT_EQ(sources["notes"].size(), 1u);
  EXPECT_EQ(sources["notes"][0]["path"], "Alpha.md");
  // The chat so far went to the model before the question.
  const auto body = json::Value::parse(server.requests().at(0).body);
  // Index 1, because another message stands before the chat's first question.
  EXPECT_EQ(body["messages"][1]["content"], "Earlier?");
  EXPECT_EQ(body["messages"].back()["content"], "What is alpha?");

  // A failing model ends with its sentence as the error event.
  server.queue({404, "text/plain", {"no"}});
  // The call itself still answers null when the model fails; the failure travels on the channel,
  // as its last event.
  EXPECT_EQ(call("ask", ask_args("Again?", 12)), Reply::null());
  EXPECT_EQ(env.shell().messages(12).back(), R"({"kind":"error","message":"Ollama answered with HTTP 404"})");

  // A turn with one element fails while the arguments are read, so here the reply itself is the
  // error, unlike the model failure above.
  EXPECT_EQ(call("ask", ask_args("q", 13, R"([["only one"]])")),
            Reply::error("command ask: argument `history`: a turn list holds question, answer and sources"));
}

TEST_F(AnswerCommands, CancelANewerQuestionOrACortexSwitchStopTheAnswerAtOnce) {
  const fs::path other = env.root() / "Other cortex";
  fs::create_directories(other);
  int channel = 20;
  // The channel goes up before each round, so the stoppers use 21, 22 and 23 and no round sees the
  // events of an earlier one.
  for (const std::string stopper : {"answer_cancel", "ask", "switch_cortex"}) {
    SCOPED_TRACE(stopper);
    ++channel;
    ModelServer model;  // one each, so that each dropped connection is its own
    use_ollama(model);
    // The one line is not marked done, so the answer is still unfinished when the stopper comes.
    model.queue({200, "application/x-ndjson", {ollama_line("Thinking")}, 0ms, 0ms, true});
    Reply reply;
    // `ask` returns only when its answer ends, so it needs a thread of its own. The lambda holds
    // `channel`, `reply` and the model by reference, which is why the join must come before the
    // round ends.
    std::thread first([&] { reply = call("ask", ask_args("Slow?", channel)); });
    // Waits up to 500 times 10 ms, 5 seconds in all, for the first token, so that the stopper
    // meets an answer already under way.
    for (int i = 0; i < 500 && env.shell().messages(channel).empty(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(kinds(channel), std::vector<std::string>{"token"});
    if (stopper == "ask") {
      // One line carries both the text and the end, so the newer answer has a single token and
      // runs to done on its own channel.
      model.queue({200, "application/x-ndjson", {ollama_line("Fast.", true)}});
      EXPECT_EQ(call("ask", ask_args("Fast?", 29)), Reply::null());
      EXPECT_EQ(kinds(29), (std::vector<std::string>{"token", "sources", "lit", "done"}));
    } else if (stopper == "switch_cortex") {
      EXPECT_EQ(call("switch_cortex", R"({"path":)" + json::write_compact(json::Value(other.string())) + "}").kind,
                Reply::Kind::json);
    } else {
      EXPECT_EQ(call("answer_cancel"), Reply::null());
    }
    // `reply` is written by the other thread and may be read only after this join. A stopper that
    // did not work would leave the test waiting here.
    first.join();
    EXPECT_EQ(reply, Reply::null());
    EXPECT_EQ(kinds(channel), std::vector<std::string>{"token"});  // no done, no error
    EXPECT_TRUE(model.wait_dropped(2s));                          // the stand-in saw the connection go
  }
}

TEST_F(AnswerCommands, ClaudeCodeAnswersAndGivesItsResumeLine) {
  const testing::FakeClaude claude(env.root() / "claude-bin");
  General general;
  general.answer_provider = Provider::claude_code;
  general.claude_code_command = claude.program().string();
  ASSERT_TRUE(env.state().settings().set_general(general));
  claude.play({R"({"type":"system","subtype":"init","session_id":"s-1"})",
               R"({"type":"result","subtype":"success","is_error":false,"result":"It is.","session_id":"s-1"})"});
  EXPECT_EQ(call("ask", ask_args("Is it?", 31)), Reply::null());
  EXPECT_EQ(kinds(31), (std::vector<std::string>{"sources", "lit", "session", "done"}));
  EXPECT_EQ(claude.input(), "Is it?");
  // Its MCP configuration lies in the ask folder of the data folder and serves the open cortex.
  const auto session = json::Value::parse(env.shell().messages(31).at(2));
  // Only the beginning of the line is compared; what follows "mcp-" in the file name is left open.
  const std::string resume = session["resume"].get<std::string>();
  EXPECT_TRUE(resume.starts_with(claude.program().string() + " --resume s-1 --mcp-config " +
                                 (env.data_dir() / "ask" / "mcp-").string()))
      << resume;
  // Asking by session id gives the same line as the session event. An id with a space in it gets
  // null instead of a command line.
  EXPECT_EQ(call("claude_code_resume", R"({"id":"s-1"})"), Reply::json(json::Value(resume)));
  EXPECT_EQ(call("claude_code_resume", R"({"id":"s 1"})"), Reply::null());
}

TEST_F(AnswerCommands, ModelLists) {
  use_ollama();
  // The server names mistral first, and the reply has the names sorted.
  server.queue({200, "application/json", {R"({"models":[{"name":"mistral"},{"name":"Llama"}]})"}});
  EXPECT_EQ(call("ollama_models"), Reply::json_text(R"(["Llama","mistral"])"));
  EXPECT_EQ(server.requests().at(0).target, "/api/tags");

  // Unset for this scope, so that a key in the environment of whoever runs the tests cannot turn
  // the expected error into a real request.
  testing::ScopedEnv no_key({{"ANTHROPIC_API_KEY", std::nullopt}});
  EXPECT_EQ(call("anthropic_models"), Reply::error("Add an Anthropic API key first."));
}

TEST_F(AnswerCommands, ChatsAreKeptInTheCortex) {
  EXPECT_EQ(call("chats_list"), Reply::json_text("[]"));
  EXPECT_EQ(call("chat_save", R"({"id":"c-1","chat":{"title":"Plans","created":1,"updated":5,"turns":[1,2]}})"),
            Reply::null());
  EXPECT_EQ(read_file(env.cortex() / ".quillvane" / "chats" / "c-1.json"),
            "{\n  \"title\": \"Plans\",\n  \"created\": 1,\n  \"updated\": 5,\n  \"turns\": [\n    1,\n    2\n  ]\n}");
  // The list gives the number of turns, 2, where chat_load gives the turns themselves.
  EXPECT_EQ(call("chats_list"), Reply::json_text(R"([{"id":"c-1","title":"Plans","created":1,"updated":5,"turns":2}])"));
  EXPECT_EQ(call("chat_load", R"({"id":"c-1"})"),
            Reply::json_text(R"({"title":"Plans","created":1,"updated":5,"turns":[1,2]})"));
  // The id becomes the file name under chats, so one that would climb out of the folder is refused
  // as an id and not looked up.
  EXPECT_EQ(call("chat_load", R"({"id":"../x"})"), Reply::error("../x isn't a chat id"));
  EXPECT_EQ(call("chat_delete", R"({"id":"c-1"})"), Reply::null());
  EXPECT_EQ(call("chat_load", R"({"id":"c-1"})"), Reply::error("No chat c-1"));
  // Deleting moves the file into the cortex's trash, though chat_load no longer finds it.
  EXPECT_TRUE(fs::exists(env.cortex() / ".trash" / ".quillvane-chats" / "c-1.json"));
}

TEST_F(AnswerCommands, SaveAnswerWritesAMemory) {
  Reply r = call("save_answer",
                 R"({"question":"  Why???  ","answer":"Because.","sources":[],"session":{"agent":"Claude Code","id":"s1"}})");
  ASSERT_EQ(r.kind, Reply::Kind::json) << r.body;
  const auto note = json::Value::parse(r.body);
  EXPECT_EQ(note["title"], "Why");
  EXPECT_TRUE(note["path"].get<std::string>().starts_with("memory/")) << note["path"];
  EXPECT_NE(read_file(env.cortex() / note["path"].get<std::string>()).find("Because."), std::string::npos);
  // Given as a list, a session needs all three elements; this one has two and is refused before
  // anything is written.
  EXPECT_EQ(call("save_answer", R"({"question":"q","answer":"a","sources":[],"session":["Claude Code","s1"]})"),
            Reply::error("command save_answer: argument `session`: a session list holds agent, id and resume"));
}

}  // namespace
}  // namespace qv::desktop
