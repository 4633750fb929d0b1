// First-token delay: how long after a model service writes the first piece of a streamed answer
// our back end hands its text on, for Ollama (JSON lines) and Anthropic's Messages API (server-sent
// events). The services are loopback stand-ins that write the first piece 5 ms after the request
// arrived; each turn is a fresh request on a fresh connection, as in an answer, with the cancel
// check an answer always sets. Prints the median and the 90th percentile over the turns.
//
//   answer_bench [turns=200]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agents/ask/anthropic.h"
#include "agents/ask/ollama.h"
#include "agents/support/model_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using qv::testing::ModelServer;

// One turn's delay from the stand-in's first piece to our text callback, in microseconds.
template <typename Turn>
double first_token_us(ModelServer& server, ModelServer::Reply reply, Turn turn) {
  server.queue(std::move(reply));
  Clock::time_point got{};
  turn([&](std::string_view) {
    if (got == Clock::time_point{}) got = Clock::now();
    return true;
  });
  return std::chrono::duration<double, std::micro>(got - server.first_piece_at()).count();
}

void report(const char* name, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  fmt::print("{:<10} p50 {:8.1f} us   p90 {:8.1f} us   ({} turns)\n", name, us[us.size() / 2], us[us.size() * 9 / 10],
             us.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int turns = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::vector<qv::ask::ChatMessage> messages{qv::ask::message::User{"What is alpha?"}};
  const auto never = [] { return false; };
  ModelServer server;

  std::vector<double> ollama;
  for (int i = 0; i < turns; ++i) {
    ollama.push_back(first_token_us(
        server, {200, "application/x-ndjson", {R"({"message":{"content":"Alpha"},"done":false})" "\n",
                                               R"({"message":{"content":""},"done":true})" "\n"}, 5ms},
        [&](const qv::ask::TextCallback& on_text) {
          qv::ollama::Model model(server.url(), "m", qv::ollama::Options{never});
          (void)model.turn("", messages, {}, on_text);
        }));
  }
  report("ollama", ollama);

  std::vector<double> anthropic;
  const std::string delta = qv::testing::sse(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Alpha"}})");
  for (int i = 0; i < turns; ++i) {
    anthropic.push_back(first_token_us(
        server, {200, "text/event-stream", {delta, qv::testing::sse(R"({"type":"message_stop"})")}, 5ms},
        [&](const qv::ask::TextCallback& on_text) {
          qv::anthropic::Model model({"key", {}}, "claude", qv::anthropic::Service{server.url(), never});
          (void)model.turn("", messages, {}, on_text);
        }));
  }
  report("anthropic", anthropic);
}
