/*
 * Checks what the Ollama client writes and what it makes of the answers. Request bodies and tool
 * call entries are compared directly, without a server. The other tests queue scripted replies on
 * a local ModelServer before calling, because calls are answered in the order of the queue.
 * Streaming tests mostly go through stream(), which runs one turn with a single user message and
 * keeps both the final reply and the text pieces handed to the callback, so the two can be
 * compared.
 */
#include "agents/ask/ollama.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "agents/support/model_server.h"
#include "mcp/json_writer.h"
#include "testing/loopback.h"

namespace qv::ollama {
namespace {

using testing::ModelServer;
using J = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The bodies are compared as exact text, so the order of keys counts as well as their values.
TEST(Ollama, RequestBodies) {
  using namespace ask::message;
  // An assistant message without calls keeps its empty content and gets no tool_calls key. The
  // call id c1 doesn't reach the wire: the result is tied to its call by tool_name alone.
  const std::vector<ask::ChatMessage> messages{
      User{"q"}, Assistant{"", {}},
      Assistant{" look ", {ask::ToolCall{"c1", "search", {{"query", "x"}}}}},
      ToolResult{ask::ToolCall{"c1", "search", {{"query", "x"}}}, "r"}};
  EXPECT_EQ(json::write_compact(request_body("llama", "S", messages, {})),
            R"({"model":"llama","stream":true,"messages":[{"role":"system","content":"S"},{"role":"user","content":"q"},)"
            R"({"role":"assistant","content":""},)"
            R"({"role":"assistant","content":" look ","tool_calls":[{"function":{"name":"search","arguments":{"query":"x"}}}]},)"
            R"({"role":"tool","tool_name":"search","content":"r"}],"options":{"temperature":0.2}})");
  // With tools given, the tools key is added after options; the body above, with an empty list,
  // has no such key. An empty system prompt still yields a system message.
  const std::vector<ask::ToolSpec> tools{{"t", "d", J{{"type", "object"}}}};
  EXPECT_EQ(json::write_compact(request_body("m", "", {}, tools)),
            R"({"model":"m","stream":true,"messages":[{"role":"system","content":""}],"options":{"temperature":0.2},)"
            R"("tools":[{"type":"function","function":{"name":"t","description":"d","parameters":{"type":"object"}}}]})");
}

TEST(Ollama, ToolCallEntries) {
  struct Case {
    const char* entry;
    const char* want;  // "name input", or "" for a dropped entry
  };
  // Arguments that come as a string are parsed when they hold JSON, and otherwise become the
  // query: "roof" turns into {"query":"roof"}. Missing arguments become an empty object, while
  // another JSON value such as 5 passes through unchanged. An entry without a function object, or
  // whose name is no string, is dropped.
  const Case cases[] = {
      {R"({"function":{"name":"search","arguments":"{\"query\":\"x\"}"}})", R"(search {"query":"x"})"},
      {R"({"function":{"name":"search","arguments":"roof"}})", R"(search {"query":"roof"})"},
      {R"({"function":{"name":"search"}})", "search {}"},
      {R"({"function":{"name":"search","arguments":5}})", "search 5"},
      {R"({"function":{"name":7}})", ""},
      {R"({"name":"search"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // The parse result is dereferenced without a check, so each entry in the table has to be valid
    // JSON, even one that is to be dropped.
    auto got = tool_call(*json::parse(c.entry));
    EXPECT_EQ(got ? got->first + " " + json::write_compact(got->second) : "", c.want);
  }
}

struct Streamed {
  std::expected<ask::ModelReply, TurnFailure> reply;
  std::vector<std::string> pieces;
};

// With stop_after at 0 the callback accepts everything. Otherwise it returns false on the piece
// that reaches the limit: with 2, the first piece gives 1 < 2 and goes on, the second gives 2 < 2
// and stops, so that piece is still recorded.
Streamed stream(const std::string& url, Options options = {}, std::size_t stop_after = 0) {
  Streamed out;
  const std::vector<ask::ChatMessage> messages{ask::message::User{"q"}};
  out.reply = turn(url, "llama", options, "S", messages, {}, [&](std::string_view piece) {
    out.pieces.emplace_back(piece);
    return stop_after == 0 || out.pieces.size() < stop_after;
  });
  return out;
}

std::string line(const std::string& json) { return json + "\n"; }

TEST(Ollama, ATurnStreamsLinesAndNumbersToolCalls) {
  ModelServer server;
  // The blank line is skipped, and the entry {"nope":1} is dropped without using up a number, so
  // the next call becomes call-2 and not call-3. The line after done must not reach the text.
  server.queue({200, "application/x-ndjson",
                {line(R"({"message":{"role":"assistant","content":"Let "}})"), "  \n",
                 line(R"({"message":{"content":"me","tool_calls":[{"function":{"name":"search","arguments":{"query":"a"}}},{"nope":1}]}})"),
                 line(R"({"message":{"content":"","tool_calls":[{"function":{"name":"links","arguments":{"note":"B"}}}]},"done":false})"),
                 line(R"({"done":true})"), line(R"({"message":{"content":"never"}})")}});
  // The slashes and the space at the end of the address have to be trimmed, or the target checked
  // below would not be exactly /api/chat.
  auto s = stream(server.url() + "// ");
  ASSERT_TRUE(s.reply) << s.reply.error().failure.sentence();
  EXPECT_EQ(s.reply->text, "Let me");
  // The third message has empty content, which makes no piece: two pieces, not three.
  EXPECT_EQ(s.pieces, (std::vector<std::string>{"Let ", "me"}));
  ASSERT_EQ(s.reply->tool_calls.size(), 2u);
  EXPECT_EQ(s.reply->tool_calls[0], (ask::ToolCall{"call-1", "search", {{"query", "a"}}}));
  EXPECT_EQ(s.reply->tool_calls[1], (ask::ToolCall{"call-2", "links", {{"note", "B"}}}));
  EXPECT_EQ(server.requests().at(0).target, "/api/chat");
  EXPECT_EQ(server.requests().at(0).header("content-type"), "application/json");
}

TEST(Ollama, ErrorSentencesAndNoTools) {
  // Taken from the parser itself, so the expected sentence follows its wording instead of
  // repeating it here.
  const std::string not_json = json::parse("{nope").error().text();
  struct Case {
    const char* name;
    ModelServer::Reply reply;
    std::string want;
    bool no_tools = false;
  };
  // The first two cases are used again by index at the end of this test, so they have to stay in
  // front.
  const Case cases[] = {
      {"a model without tools", {400, "application/json", {R"({"error":"registry.ollama.ai/x does not support tools"})"}},
       "Ollama: registry.ollama.ai/x does not support tools", true},
      {"an error status with an error", {404, "application/json", {R"({"error":"model \"x\" not found"})"}},
       "Ollama: model \"x\" not found"},
      {"an error status without one", {404, "text/plain", {"404 page not found"}}, "Ollama answered with HTTP 404"},
      {"an error line after some text", {200, "application/x-ndjson", {line(R"({"message":{"content":"a"}})"), line(R"({"error":"out of memory"})")}},
       "Ollama: out of memory"},
      {"a line that is not JSON", {200, "application/x-ndjson", {"{nope\n"}}, "Ollama sent something unexpected: " + not_json},
      {"a stream that ends without done", {200, "application/x-ndjson", {line(R"({"message":{"content":"a"}})")}},
       "the answer was cut off"},
      {"an empty answer", {200, "application/x-ndjson", {}}, "the answer was cut off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelServer server;
    server.queue(c.reply);
    auto s = stream(server.url());
    ASSERT_FALSE(s.reply);
    EXPECT_EQ(s.reply.error().failure.sentence(), c.want);
    EXPECT_EQ(s.reply.error().no_tools, c.no_tools);
  }
  ModelServer quiet;
  quiet.queue({200, "application/x-ndjson", {line(R"({"message":{"content":"a"}})")}, 0ms, 0ms, true});
  Options impatient;
  // The limit shows up in the expected sentence as "1 seconds"; changing one means changing the
  // other.
  impatient.silence_limit = 1s;
  EXPECT_EQ(stream(quiet.url(), impatient).reply.error().failure.sentence(),
            "the answer was cut off: nothing arrived for 1 seconds");
  // The socket stays open until both calls have been made, which keeps its port from going to
  // another program that might answer.
  const auto closed = testing::loopback_socket(0);
  const std::string url = " http://127.0.0.1:" + std::to_string(closed.port) + "/ ";
  // The sentence quotes the address as it was given, with its spaces and slash, not the trimmed
  // form used for the request.
  EXPECT_EQ(stream(url).reply.error().failure.sentence(),
            "Couldn't reach Ollama at " + url + ". Is it running?: Couldn't connect to server");
  EXPECT_EQ(models(url).error().sentence(), "Couldn't reach Ollama at " + url + ". Is it running?: Couldn't connect to server");
  ::close(closed.fd);

  // Through the model: no tools, and a failure as one sentence.
  ModelServer server;
  // Two turns follow, each taking one reply: first the missing tool support, which becomes its own
  // error kind, then the unknown model.
  server.queue(cases[0].reply);
  server.queue(cases[1].reply);
  Model model(server.url(), "x");
  auto on_text = [](std::string_view) { return true; };
  EXPECT_EQ(model.turn("S", {}, {}, on_text).error().kind, ask::TurnError::Kind::no_tools);
  EXPECT_EQ(model.turn("S", {}, {}, on_text).error().sentence, "Ollama: model \"x\" not found");
}

TEST(Ollama, AListenerThatStopsOrACancelDropsTheStream) {
  ModelServer server;
  server.queue({200, "application/x-ndjson",
                {line(R"({"message":{"content":"a"}})"), line(R"({"message":{"content":"b"}})"),
                 line(R"({"message":{"content":"c"}})")},
                0ms, 0ms, true});
  // Stopping on the second piece counts as success, although no done line has come: the reply
  // holds "ab", and "c" is left out.
  auto s = stream(server.url(), {}, 2);
  ASSERT_TRUE(s.reply);
  EXPECT_EQ(s.reply->text, "ab");
  EXPECT_TRUE(server.wait_dropped(2s));

  // Cancelled while the server holds the stream open and silent: only the cancel can end the
  // turn before the silence limit, which would say so.
  ModelServer held;
  held.queue({200, "application/x-ndjson", {line(R"({"message":{"content":"a"}})")}, 0ms, 0ms, true});
  Options options;
  options.silence_limit = 60s;
  // Turns true once the server is holding the stream, so the cancel lands in the middle of a turn
  // and not before the request.
  options.cancelled = [&] { return held.holding(); };
  auto cancelled = stream(held.url(), options);
  ASSERT_FALSE(cancelled.reply);
  EXPECT_TRUE(cancelled.reply.error().failure.sentence().ends_with(": cancelled")) << cancelled.reply.error().failure.sentence();
  EXPECT_TRUE(held.wait_dropped(60s));
}

TEST(Ollama, ModelList) {
  ModelServer server;
  // Entries whose name is missing or no string are skipped, and duplicates stay. The result is
  // sorted by bytes, which puts "Qwen" before "llama3:8b".
  server.queue({200, "application/json", {R"({"models":[{"name":"llama3:8b"},{"name":5},{"name":"Qwen"},{"name":"llama3:8b"},{}]})"}});
  // A models value that is no list gives an empty result, not an error.
  server.queue({200, "application/json", {R"({"models":{}})"}});
  server.queue({400, "application/json", {R"({"error":"x does not support tools"})"}});
  server.queue({200, "application/json", {"{nope"}});
  EXPECT_EQ(models(server.url() + "/"), (std::vector<std::string>{"Qwen", "llama3:8b", "llama3:8b"}));
  EXPECT_EQ(server.requests().at(0).target, "/api/tags");
  EXPECT_EQ(models(server.url()), std::vector<std::string>{});
  EXPECT_EQ(models(server.url()).error().sentence(), "Ollama: x does not support tools");
  EXPECT_TRUE(models(server.url()).error().sentence().starts_with("Ollama sent something unexpected: "));
}

}  // namespace
}  // namespace qv::ollama
