// `quillvane mcp serve` through the shared host, with the real binary: sessions started with no
// host share the one they start, survive the host's death, take over an older host, and fall
// back to serving in-process when no host can be had.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "agents/host/client.h"
#include "agents/host/endpoint.h"
#include "core/index/index.h"
#include "core/sqlite.h"
#include "e2e/support/run.h"
#include "e2e/support/stand_in_host.h"
#include "testing/hosts.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

std::map<std::string, std::string> serve_env(const TempDir& dir) {
  return {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
          {"HOME", (dir / "home").string()},
          {"QUILLVANE_CONFIG_DIR", (dir / "config").string()},
          {"QUILLVANE_DATA_DIR", (dir / "data").string()},
          {"QUILLVANE_EMBEDDINGS", "off"},
          // Hosts never ask the real download server.
          {"QUILLVANE_NO_UPDATE_CHECK", "1"},
          {"QUILLVANE_DOWNLOAD_BASE", "http://127.0.0.1:1"},
          // Hosts started by the sessions leave soon after the sessions have ended.
          {"QUILLVANE_HOST_IDLE_AFTER", "3"}};
}

// One `mcp serve` process driven line by line over its standard input and output.
class ServeProcess {
 public:
  // A session on the cortex `dir`/`cortex`.
  ServeProcess(const TempDir& dir, const std::string& agent, const std::string& cortex_folder = "cortex") {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    auto env = serve_env(dir);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::clearenv();
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      const std::string binary = quillvane_binary(), cortex = (dir / cortex_folder).string();
      ::execl(binary.c_str(), binary.c_str(), "mcp", "serve", "--cortex", cortex.c_str(), "--client", agent.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
  }
  ~ServeProcess() {
    if (pid_ > 0 && finish() < 0) ADD_FAILURE() << "mcp serve did not end";
    for (int fd : {in_, out_, err_})
      if (fd >= 0) ::close(fd);
  }

  pid_t pid() const { return pid_; }

  void send(const Json& message) {
    std::string line = message.dump() + "\n";
    ASSERT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }

  // Sends a request and waits up to `limit` for the response with its id; null when none came.
  Json call(const std::string& method, const Json& params, std::chrono::milliseconds limit = 40s) {
    const int id = next_id_++;
    send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    const auto until = Clock::now() + limit;
    for (;;) {
      for (auto nl = out_buf_.find('\n'); nl != std::string::npos; nl = out_buf_.find('\n')) {
        auto message = Json::parse(out_buf_.substr(0, nl), nullptr, false);
        out_buf_.erase(0, nl + 1);
        if (message.is_object() && message.value("id", -1) == id) return message;
      }
      if (!pump(until)) return nullptr;
    }
  }

  void initialize() {
    auto r = call("initialize", {{"protocolVersion", "2025-06-18"},
                                 {"capabilities", Json::object()},
                                 {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}});
    ASSERT_TRUE(r.contains("result")) << r.dump() << err_buf_;
    send({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}});
  }

  // A tool call's result, or null (the error, if any, is reported).
  Json tool(const std::string& name, const Json& arguments) {
    auto r = call("tools/call", {{"name", name}, {"arguments", arguments}});
    EXPECT_TRUE(r.contains("result")) << name << ": " << r.dump() << "\n" << err_buf_;
    return r.contains("result") ? r["result"] : Json();
  }

  // Standard error so far, once it holds `text` (or after `limit`).
  std::string err_once_it_has(const std::string& text, std::chrono::milliseconds limit = 10s) {
    const auto until = Clock::now() + limit;
    while (err_buf_.find(text) == std::string::npos && pump(until)) {
    }
    return err_buf_;
  }
  // Forgets the standard error read so far.
  void clear_err() { err_buf_.clear(); }

  // Closes standard input and waits for the exit status (-1 when it had to be killed).
  int finish() {
    if (in_ >= 0) ::close(in_), in_ = -1;
    const auto until = Clock::now() + 15s;
    while (pump(until)) {
    }
    int status = 0;
    for (;;) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (Clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Reads what is there from standard output and error; false at the deadline or when both ended.
  bool pump(Clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0 || (out_ < 0 && err_ < 0)) return false;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(std::min<long>(left, 100))) < 0) return true;
    char buf[8192];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? out_buf_ : err_buf_).append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        (i == 0 ? out_ : err_) = -1;
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string out_buf_, err_buf_;
  int next_id_ = 1;
};

// The hosts once no more than one is left (a losing host takes up to 3 s to give up).
std::vector<pid_t> settled_hosts(const fs::path& data) {
  const auto until = Clock::now() + 10s;
  auto hosts = hosts_of(data);
  while (hosts.size() > 1 && Clock::now() < until) {
    std::this_thread::sleep_for(100ms);
    hosts = hosts_of(data);
  }
  return hosts;
}

Json presence_of(const TempDir& dir, pid_t pid) {
  std::ifstream file(dir / "data/run" / (std::to_string(pid) + ".json"));
  std::stringstream text;
  text << file.rdbuf();
  return Json::parse(text.str(), nullptr, false);
}

// The presence record once the client's name is in it (written just after initialize).
Json presence_with_client(const TempDir& dir, pid_t pid) {
  const auto until = Clock::now() + 5s;
  auto record = presence_of(dir, pid);
  while (!(record.is_object() && record["client_info"].is_string()) && Clock::now() < until) {
    std::this_thread::sleep_for(20ms);
    record = presence_of(dir, pid);
  }
  return record;
}

std::string serving_line(const TempDir& dir, const std::string& agent, bool host) {
  return "quillvane: serving " + (dir / "cortex").string() + " as agent:" + agent +
         (host ? " through the shared server" : "") + "\n";
}

// Waits until nothing answers at the endpoint's port any more.
bool wait_until_gone(const host::Endpoint& endpoint) {
  const auto until = Clock::now() + 10s;
  while (host::probe(endpoint)) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

int memories_titled(const TempDir& dir, const std::string& title) {
  int n = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir / "cortex/memory", ec))
    if (entry.path().filename().string().starts_with(title)) ++n;
  return n;
}

TEST(ServeHost, SessionsShareOneHostAndOutliveItsDeath) {
  TempDir dir;
  ServeProcess alpha(dir, "alpha"), beta(dir, "beta");
  alpha.initialize();
  beta.initialize();
  EXPECT_EQ(alpha.err_once_it_has("\n"), serving_line(dir, "alpha", true));
  EXPECT_EQ(beta.err_once_it_has("\n"), serving_line(dir, "beta", true));

  auto hosts = settled_hosts(dir / "data");
  auto endpoint = host::read_endpoint(dir / "data");
  ASSERT_TRUE(endpoint);
  ASSERT_EQ(hosts, std::vector<pid_t>{static_cast<pid_t>(endpoint->pid)});
  for (auto* s : {&alpha, &beta}) {
    auto presence = presence_with_client(dir, s->pid());
    EXPECT_EQ(presence["via"], "app") << presence.dump();
    EXPECT_EQ(presence["client_info"], "e2e 1") << presence.dump();
  }
  auto written = alpha.tool("write_memory", {{"content", "Ferries leave at dawn."}, {"title", "Ferry times"}});
  EXPECT_EQ(written["isError"], false) << written.dump();
  auto listed = beta.call("tools/list", Json::object());
  EXPECT_EQ(listed["result"]["tools"].size(), 12u) << listed.dump();

  // The host dies: the next call of each session joins or starts a host and is answered.
  alpha.clear_err();
  beta.clear_err();
  ASSERT_EQ(::kill(static_cast<pid_t>(endpoint->pid), SIGKILL), 0);
  ASSERT_TRUE(wait_until_gone(*endpoint));
  auto again = alpha.tool("write_memory", {{"content", "Ferries also leave at dusk."}, {"title", "Evening ferry"}});
  EXPECT_EQ(again["isError"], false) << again.dump();
  EXPECT_EQ(alpha.err_once_it_has(" through the shared server\n"),
            "quillvane: the host didn't answer (no host runs at " + endpoint->url + "); serving here\n" +
                serving_line(dir, "alpha", true));
  auto recent = beta.tool("list_recent", Json::object());
  EXPECT_EQ(recent["isError"], false) << recent.dump();
  EXPECT_NE(recent.dump().find("Evening ferry"), std::string::npos) << recent.dump();
  EXPECT_EQ(beta.err_once_it_has("\n"), serving_line(dir, "beta", true));

  auto successor = host::read_endpoint(dir / "data");
  ASSERT_TRUE(successor);
  EXPECT_NE(successor->pid, endpoint->pid);
  EXPECT_EQ(settled_hosts(dir / "data"), std::vector<pid_t>{static_cast<pid_t>(successor->pid)});
  EXPECT_EQ(presence_of(dir, alpha.pid())["via"], "app");
  EXPECT_EQ(memories_titled(dir, "Ferry times"), 1);
  EXPECT_EQ(memories_titled(dir, "Evening ferry"), 1);

  EXPECT_EQ(alpha.finish(), 0);
  EXPECT_EQ(beta.finish(), 0);
  EXPECT_FALSE(fs::exists(dir / "data/run" / (std::to_string(alpha.pid()) + ".json")));
}

TEST(ServeHost, AnOlderHostIsTakenOver) {
  TempDir dir;
  // The older host answers every probe, as a running host does: the session polls it while the
  // new host starts, and a listener with a short backlog would stop answering on a slow start.
  StandInHost older;
  ASSERT_TRUE(host::write_endpoint(older.endpoint("0.8.0"), dir / "data"));

  ServeProcess session(dir, "gamma");
  session.initialize();
  auto recent = session.tool("list_recent", Json::object());
  EXPECT_EQ(recent["isError"], false) << recent.dump();
  EXPECT_EQ(session.err_once_it_has("\n"), serving_line(dir, "gamma", true));

  auto successor = host::read_endpoint(dir / "data");
  ASSERT_TRUE(successor);
  EXPECT_EQ(successor->version, "0.9.1");
  EXPECT_NE(successor->url, older.url());
  std::ifstream log(dir / "data/host.log");
  std::string lines((std::istreambuf_iterator<char>(log)), {});
  EXPECT_TRUE(lines.starts_with("quillvane: hosting at " + successor->url + ", taking over from version 0.8.0\n"))
      << lines;
  EXPECT_EQ(session.finish(), 0);
}

TEST(ServeHost, WithoutAHostTheSessionFallsBackInProcessForGood) {
  TempDir dir;
  ServeProcess session(dir, "delta");
  session.initialize();
  EXPECT_EQ(session.err_once_it_has("\n"), serving_line(dir, "delta", true));
  auto endpoint = host::read_endpoint(dir / "data");
  ASSERT_TRUE(endpoint);

  // The host dies and no other can be started: host.log cannot be created.
  session.clear_err();
  ASSERT_EQ(::kill(static_cast<pid_t>(endpoint->pid), SIGKILL), 0);
  ASSERT_TRUE(wait_until_gone(*endpoint));
  fs::remove(dir / "data/host.log");
  fs::create_directories(dir / "data/host.log");
  auto written = session.tool("write_memory", {{"content", "Locks are oiled monthly."}, {"title", "Lock care"}});
  EXPECT_EQ(written["isError"], false) << written.dump();
  EXPECT_EQ(session.err_once_it_has("agent:delta\n"),
            "quillvane: the host didn't answer (no host runs at " + endpoint->url + "); serving here\n" +
                "quillvane: couldn't start the shared server (creating host.log: Is a directory); serving here\n" +
                serving_line(dir, "delta", false));
  EXPECT_EQ(presence_of(dir, session.pid())["via"], nullptr);
  EXPECT_EQ(memories_titled(dir, "Lock care"), 1);

  // In-process is final: later calls never look for a host again.
  session.clear_err();
  auto recent = session.tool("list_recent", Json::object());
  EXPECT_NE(recent.dump().find("Lock care"), std::string::npos) << recent.dump();
  EXPECT_EQ(session.finish(), 0);
  EXPECT_TRUE(hosts_of(dir / "data").empty());
  EXPECT_EQ(session.err_once_it_has("\n", 0ms), "");
}

// However long a cortex's first sync takes, a session answers at once: through a host it starts,
// through a host that already runs, and in-process. Here the sync cannot even begin: another
// connection keeps the index's write lock, as another engine writing the same cortex does. A call
// that needs the index is told how far the sync has come, and is served once the lock is let go;
// nothing ever fails on the lock ("database is locked").
TEST(ServeHost, ASessionAnswersWhileTheFirstSyncIsHeldUp) {
  enum class Start { serve_starts_the_host, a_host_runs, in_process };
  for (const Start start : {Start::serve_starts_the_host, Start::a_host_runs, Start::in_process}) {
    const bool through_host = start != Start::in_process;
    SCOPED_TRACE(start == Start::serve_starts_the_host ? "serve starts the host"
                 : start == Start::a_host_runs         ? "a host already runs"
                                                       : "in-process");
    TempDir dir;
    for (const char* name : {"Anchor", "Buoy", "Cleat"})
      dir.write(std::string("cortex/memory/") + name + ".md", std::string("# ") + name + "\n\nOn the quay.\n");
    fs::create_directories(dir / "cortex/.quillvane");
    ASSERT_TRUE(index::open_writable(dir / "cortex/.quillvane/index.sqlite"));
    // A file where the data folder belongs: no host can be found or started.
    if (!through_host) dir.write("data", "not a folder");
    // The host runs already, started by a session on another cortex that stays.
    std::unique_ptr<ServeProcess> earlier;
    if (start == Start::a_host_runs) {
      earlier = std::make_unique<ServeProcess>(dir, "zeta", "other");
      earlier->initialize();
      ASSERT_NE(earlier->err_once_it_has(" through the shared server\n").find(" through the shared server\n"),
                std::string::npos);
    }
    auto holder = sqlite::Connection::open(dir / "cortex/.quillvane/index.sqlite", sqlite::OpenMode::read_write);
    ASSERT_TRUE(holder && holder->execute("BEGIN IMMEDIATE"));

    ServeProcess session(dir, "eta");
    session.initialize();
    EXPECT_EQ(session.call("tools/list", Json::object())["result"]["tools"].size(), 12u);
    const auto held = session.tool("list_recent", Json::object());
    EXPECT_EQ(held["isError"], true) << held.dump();
    EXPECT_THAT(held["content"][0]["text"].get<std::string>(),
                ::testing::AnyOf("the cortex is being indexed: 0 of 3 notes; call again in a moment",
                                 "the cortex is being indexed: its notes are being listed; call again in a moment"));

    ASSERT_TRUE(holder->execute("ROLLBACK"));
    // A call waits for the sync a while, and the sync takes the lock soon after it is free.
    Json recent;
    for (int call = 0; call < 12 && (recent.is_null() || recent["isError"] == true); ++call)
      recent = session.tool("list_recent", Json::object());
    EXPECT_EQ(recent["isError"], false) << recent.dump();
    for (const char* name : {"Anchor", "Buoy", "Cleat"}) EXPECT_NE(recent.dump().find(name), std::string::npos);
    const std::string serving = serving_line(dir, "eta", through_host);
    const std::string err = session.err_once_it_has(serving);
    EXPECT_NE(err.find(serving), std::string::npos) << err;
    EXPECT_EQ(session.finish(), 0);
    std::ifstream host_log(dir / "data/host.log");
    const std::string logged((std::istreambuf_iterator<char>(host_log)), {});
    for (const std::string& said : {err, logged}) EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("locked")));
  }
}

// The host opens the cortex it is started for at once, so that its first sync runs while the
// session that started it is still on its way; the session names its own cortex so.
TEST(ServeHost, AHostStartedForACortexIndexesItBeforeAnySessionNamesIt) {
  TempDir dir;
  for (const char* name : {"Anchor", "Buoy", "Cleat"})
    dir.write(std::string("cortex/memory/") + name + ".md", std::string("# ") + name + "\n\nOn the quay.\n");
  RunOptions options;
  for (const auto& [k, v] : serve_env(dir)) options.env[k] = v;
  options.env["QUILLVANE_HOST_IDLE_AFTER"] = "1";
  // Nobody calls it: it leaves once idle.
  auto hosted = run({quillvane_binary(), "mcp", "host", "--cortex", (dir / "cortex").string()}, options);
  ASSERT_EQ(hosted.status, 0) << hosted.err;
  auto index = sqlite::Connection::open(dir / "cortex/.quillvane/index.sqlite", sqlite::OpenMode::read_only);
  ASSERT_TRUE(index);
  auto notes = index->prepare("SELECT count(*) FROM notes");
  ASSERT_TRUE(notes && notes->step().value_or(false));
  EXPECT_EQ(notes->get<std::int64_t>(0).value_or(-1), 3);
  // One it cannot open is said so, and the host serves on.
  dir.write("file", "not a folder");
  auto refused = run({quillvane_binary(), "mcp", "host", "--cortex", (dir / "file/cortex").string()}, options);
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_THAT(refused.err, ::testing::HasSubstr("quillvane: opening cortex " + (dir / "file/cortex").string() + ": "));
  EXPECT_THAT(refused.err, ::testing::HasSubstr("quillvane: idle; leaving"));

  ServeProcess session(dir, "eta");
  session.initialize();
  auto endpoint = host::read_endpoint(dir / "data");
  ASSERT_TRUE(endpoint);
  const std::string command = read_file(fs::path("/proc") / std::to_string(endpoint->pid) / "cmdline");
  const std::string named = std::string("--cortex\0", 9) + fs::canonical(dir / "cortex").string() + '\0';
  EXPECT_NE(command.find(named), std::string::npos) << command;
}

TEST(ServeHost, LeavingBeforeInitializeFailsAndEndsThePresence) {
  TempDir dir;
  RunOptions options;
  for (const auto& [k, v] : serve_env(dir)) options.env[k] = v;
  auto result = run({quillvane_binary(), "mcp", "serve", "--cortex", (dir / "cortex").string()}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, serving_line(dir, "agent", true) + "Error: connection closed: initialize request\n");
  EXPECT_TRUE(fs::is_empty(dir / "data/run"));
}

}  // namespace
}  // namespace qv::testing
