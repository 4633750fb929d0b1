/*
 * Runs serve_stdio on a thread of its own over two real pipes and talks to it as a client would,
 * one JSON message to a line. The tests write to the input pipe, read answers from the output pipe
 * with a time limit, and end the session by closing the input. They cover requests that overlap,
 * odd line endings, malformed text and lines over the size limit, and check that the session goes
 * on after a bad line.
 */
#include "mcp/stdio_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include <poll.h>
#include <unistd.h>

namespace qv::mcp {
namespace {

using namespace std::chrono_literals;

// "wait" blocks until "go" has been called (bounded), proving that requests overlap.
class GateServer : public ToolServer {
 public:
  ServerIdentity identity() const override { return {"quillvane", "0.9.1", ""}; }
  Value list_tools() const override { return Value::array(); }
  std::expected<Value, RpcError> call_tool(const std::string& name, const Value&) const override {
    // Waiting on the condition variable releases this lock, which is what lets "go" enter while
    // "wait" is blocked.
    std::unique_lock lock(mutex_);
    if (name == "go") {
      // Stays true from here on, so a "wait" that gets the lock after "go" returns at once instead
      // of missing the wake-up.
      open_ = true;
      cv_.notify_all();
      return Value::object({{"tool", "go"}});
    }
    // If requests ran one at a time, "wait" would sit out the 5 s and answer with opened false.
    bool opened = cv_.wait_for(lock, 5s, [&] { return open_; });
    return Value::object({{"tool", "wait"}, {"opened", opened}});
  }

 private:
  // Guards open_. The members are mutable because call_tool is const.
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  mutable bool open_ = false;
};

// Owns both ends of the two pipes; -1 marks an end that is not open. The serving side borrows
// in_read and out_write and must be done with them before this object goes.
class Pipes {
 public:
  Pipes() {
    EXPECT_EQ(::pipe(in_), 0);
    EXPECT_EQ(::pipe(out_), 0);
  }
  ~Pipes() {
    for (int fd : {in_[0], in_[1], out_[0], out_[1]})
      if (fd >= 0) ::close(fd);
  }
  void send(const std::string& text) { ASSERT_EQ(::write(in_[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
  // Setting -1 keeps the destructor from closing the same number again, which by then could belong
  // to another file.
  void close_input() { ::close(in_[1]); in_[1] = -1; }
  // The next line of output, or "<timeout>" after 5 s.
  std::string line() {
    // One read may bring part of a line or several lines, so what follows the line feed stays in
    // the buffer for the next call.
    while (buffered_.find('\n') == std::string::npos) {
      pollfd p{out_[0], POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) return "<timeout>";
      char buf[4096];
      ssize_t n = ::read(out_[0], buf, sizeof buf);
      if (n <= 0) return "<eof>";
      buffered_.append(buf, static_cast<std::size_t>(n));
    }
    auto nl = buffered_.find('\n');
    std::string l = buffered_.substr(0, nl);
    buffered_.erase(0, nl + 1);
    return l;
  }
  int in_read() const { return in_[0]; }
  int out_write() const { return out_[1]; }

 private:
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  std::string buffered_;
};

TEST(StdioTransport, RunsRequestsConcurrentlyAndAnswersEachOnOneLine) {
  Pipes pipes;
  Session session(std::make_shared<GateServer>());
  // Declared last and so destroyed first: the future of std::async waits for its task, which keeps
  // the pipes and the session alive while the thread uses them, even when an assertion leaves the
  // test early.
  auto served = std::async(std::launch::async, [&] { serve_stdio(session, pipes.in_read(), pipes.out_write()); });

  pipes.send(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"wait"}})" "\n");
  // The empty line in front must be skipped without an answer, and the carriage return before the
  // line feed must do no harm.
  pipes.send("\n" R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"go"}})" "\r\n");
  // "wait" only opens while "go" runs beside it; either may answer first.
  std::set<std::string> answers{pipes.line(), pipes.line()};
  EXPECT_EQ(answers, (std::set<std::string>{R"({"jsonrpc":"2.0","id":1,"result":{"tool":"wait","opened":true}})",
                                            R"({"jsonrpc":"2.0","id":2,"result":{"tool":"go"}})"}));

  // Text that cannot be parsed yields no id, so the answer carries null; the ping after it shows
  // that the session goes on.
  pipes.send("{oops\n");
  EXPECT_EQ(pipes.line(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: key must be a string at line 1 column 2"}})");
  // The last line needs no line feed; the end of input ends the session.
  pipes.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})");
  pipes.close_input();
  EXPECT_EQ(pipes.line(), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  // Bounded, so that a serving loop that misses the end of input is reported as a failure here.
  ASSERT_EQ(served.wait_for(5s), std::future_status::ready);
}

TEST(StdioTransport, ALineOverTheLimitIsReadPastAndAnsweredWithItsId) {
  Pipes pipes;
  Session session(std::make_shared<GateServer>());
  // The filler of 300 bytes puts all four cases over this limit, while the closing ping stays
  // below it.
  constexpr std::size_t kLimit = 100;
  auto served = std::async(std::launch::async, [&] { serve_stdio(session, pipes.in_read(), pipes.out_write(), 5s, kLimit); });
  const std::string filler(300, 'x');
  const std::string too_large = R"("error":{"code":-32600,"message":"message too large: a message may take at most 100 bytes"}})";
  // The id is the JSON text expected in the answer, so a string id keeps its quotes. In the second
  // case the id comes after the filler, far beyond byte 100, and must be found while the rest is
  // read past. Neither the id inside arguments nor the one quoted inside a string may be taken for
  // it. An object is not a valid id and gives null, as does a message without one.
  struct Case {
    std::string name, line, id;
  } cases[] = {
      {"id first", R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"go","arguments":{"c":")" + filler + R"("}}})", "7"},
      {"id last, after an inner one and quoted look-alikes",
       R"({"method":"tools/call","params":{"name":"go","arguments":{"id":1,"c":"\",\"id\":2,)" + filler +
           R"("}},"jsonrpc":"2.0", "id" : "abc" })",
       R"("abc")"},
      {"no id", R"({"jsonrpc":"2.0","method":"notifications/x","params":{"c":")" + filler + R"("}})", "null"},
      {"an id that is no id", R"({"jsonrpc":"2.0","id":{"a":1},"method":"m","params":")" + filler + R"("})", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In pieces, as a pipe may bring it.
    for (std::size_t at = 0; at < c.line.size(); at += 64) pipes.send(c.line.substr(at, 64));
    pipes.send("\n");
    EXPECT_EQ(pipes.line(), R"({"jsonrpc":"2.0","id":)" + c.id + "," + too_large);
  }
  // The next line is read whole again.
  pipes.send(R"({"jsonrpc":"2.0","id":3,"method":"ping"})" "\n");
  EXPECT_EQ(pipes.line(), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  pipes.close_input();
  ASSERT_EQ(served.wait_for(5s), std::future_status::ready);
}

}  // namespace
}  // namespace qv::mcp
