// `quillvane mcp host` run for real on loopback: the /api of a cortex named by a request, the
// refusals of a second host, leaving when idle or on a signal (within 5 s even while calls are
// stuck), staying while a proxied session is live, taking over from an older host, and handing
// over to a newer one.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "agents/host/endpoint.h"
#include "agents/host/percent.h"
#include "agents/presence.h"
#include "cli/host_daemon.h"
#include "e2e/support/run.h"
#include "e2e/support/stand_in_host.h"
#include "mcp/http_client.h"
#include "platform/unique_fd.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

RunOptions host_options(const TempDir& dir) {
  RunOptions options;
  options.env = {{"HOME", (dir / "home").string()},
                 {"QUILLVANE_CONFIG_DIR", (dir / "config").string()},
                 {"QUILLVANE_DATA_DIR", (dir / "data").string()},
                 {"QUILLVANE_EMBEDDINGS", "off"},
                 {"QUILLVANE_HOST_IDLE_AFTER", std::nullopt}};
  options.limit = std::chrono::seconds(30);
  return options;
}

// True once `done` holds; false when it still does not after 15 s.
template <class Check>
bool eventually(Check done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// server.json once a host other than `other` has written it; none after 15 s.
std::optional<host::Endpoint> wait_for_endpoint(const fs::path& data,
                                                const std::optional<host::Endpoint>& other = std::nullopt) {
  std::optional<host::Endpoint> endpoint;
  eventually([&] {
    endpoint = host::read_endpoint(data);
    return endpoint && endpoint != other;
  });
  return endpoint && endpoint != other ? endpoint : std::nullopt;
}

bool lock_is_free(const fs::path& data) {
  auto lock = daemon::lock_host(data, std::chrono::seconds(0));
  return lock && *lock;
}

// What `fd` gives until it has given `needle`, it ends, or `limit` passes.
std::string read_until(int fd, std::string_view needle, std::chrono::seconds limit) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (got.find(needle) == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

// An open /api/events stream of `cortex`: a request that stays in flight for as long as it is
// held. Empty when the host did not answer 200 within 10 s.
platform::UniqueFd open_event_stream(const host::Endpoint& endpoint, const fs::path& cortex) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(*host::endpoint_port(endpoint));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                              endpoint.token + "\r\nx-quillvane-cortex: " +
                              host::percent_encode(cortex.string()) + "\r\n\r\n";
  if (::write(fd.get(), request.data(), request.size()) != static_cast<ssize_t>(request.size())) return {};
  const std::string head = read_until(fd.get(), "\r\n\r\n", std::chrono::seconds(10));
  if (!head.starts_with("HTTP/1.1 200")) {
    ADD_FAILURE() << "event stream refused: " << head;
    return {};
  }
  return fd;
}

struct ApiReply {
  long status = 0;
  nlohmann::json body;
};

ApiReply post_api(const host::Endpoint& endpoint, const fs::path& cortex, const nlohmann::json& call) {
  http::Request request;
  request.method = "POST";
  request.url = "http://127.0.0.1:" + std::to_string(*host::endpoint_port(endpoint)) + "/api";
  request.headers = {{"authorization", "Bearer " + endpoint.token},
                     {"x-quillvane-cortex", host::percent_encode(cortex.string())},
                     {"content-type", "application/json"}};
  request.body = call.dump();
  request.timeout = std::chrono::seconds(10);
  auto response = http::send(request);
  if (!response) {
    ADD_FAILURE() << response.error();
    return {};
  }
  return {response->status, nlohmann::json::parse(response->body, nullptr, false)};
}

TEST(Host, ServesTheApiRefusesASecondHostAndLeavesWhenIdle) {
  TempDir dir;
  const fs::path cortex = dir / "my cortex";
  const auto options = host_options(dir);
  auto first = std::async(std::launch::async, [&] {
    return run({quillvane_binary(), "mcp", "host", "--idle-after", "2"}, options);
  });
  auto endpoint = wait_for_endpoint(dir / "data");
  ASSERT_TRUE(endpoint) << "no server.json";
  EXPECT_EQ(endpoint->by, "quillvane mcp host");
  // An open event stream keeps the host busy while a second host starts, however slowly: it must
  // find this one answering, not one that has just left for being idle.
  fs::create_directories(cortex);
  auto stream = open_event_stream(*endpoint, cortex);
  ASSERT_TRUE(stream);

  auto second = run({quillvane_binary(), "mcp", "host"}, options);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "quillvane: another host answers already\n");

  auto created = post_api(*endpoint, cortex, {{"op", "create_note"}, {"dir", ""}, {"title", "Harbour plan"},
                                              {"body", "The lighthouse keeper counts gulls."}});
  ASSERT_EQ(created.status, 200) << created.body.dump();
  auto read = post_api(*endpoint, cortex, {{"op", "read_note"}, {"path", "Harbour plan.md"}});
  ASSERT_EQ(read.status, 200) << read.body.dump();
  EXPECT_NE(read.body.dump().find("The lighthouse keeper counts gulls."), std::string::npos) << read.body.dump();
  auto found = post_api(*endpoint, cortex, {{"op", "search"}, {"query", "lighthouse"}});
  ASSERT_EQ(found.status, 200) << found.body.dump();
  EXPECT_NE(found.body.dump().find("Harbour plan.md"), std::string::npos) << found.body.dump();
  auto refused = post_api(*endpoint, cortex, {{"op", "no_such_op"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body["kind"], "invalid");

  stream.reset();  // now nothing uses the host: it leaves once idle
  auto done = first.get();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_TRUE(done.err.starts_with("quillvane: hosting at " + endpoint->url + "\n")) << done.err;
  EXPECT_TRUE(done.err.ends_with("quillvane: idle; leaving\n")) << done.err;
  EXPECT_FALSE(fs::exists(dir / "data/server.json"));
  EXPECT_TRUE(fs::exists(dir / "data/host.lock"));
}

// HTTP (libcurl and its TLS, Kerberos and LDAP libraries) and release archives are loaded when a
// program first downloads: a host serving a cortex without embeddings or a release check maps none.
TEST(Host, ServesWithoutMappingTheDownloadLibraries) {
  TempDir dir;
  const fs::path cortex = dir / "cortex";
  dir.write("cortex/Harbour plan.md", "# Harbour plan\n\nThe lighthouse keeper counts gulls.\n");
  auto options = host_options(dir);
  options.env["QUILLVANE_NO_UPDATE_CHECK"] = "1";
  auto host = std::async(std::launch::async, [&] { return run({quillvane_binary(), "mcp", "host"}, options); });
  auto endpoint = wait_for_endpoint(dir / "data");
  ASSERT_TRUE(endpoint) << "no server.json";
  // The first request naming the cortex starts its first sync: the note is found once that is done.
  EXPECT_TRUE(eventually([&] {
    auto found = post_api(*endpoint, cortex, {{"op", "search"}, {"query", "lighthouse"}});
    return found.status == 200 && found.body.dump().find("Harbour plan.md") != std::string::npos;
  }));
  const std::string maps = read_file("/proc/" + std::to_string(endpoint->pid) + "/maps");
  ASSERT_NE(maps.find("libstdc++"), std::string::npos) << maps;
  for (const char* library : {"libcurl", "libssl", "libgnutls", "libarchive"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped:\n" << maps;
  }
  ::kill(endpoint->pid, SIGTERM);
  EXPECT_EQ(host.get().status, 0);
}

// A first sync indexes the notes a cortex already holds while the cortex is served: whoever read
// it meanwhile (the desktop's graph, its notes) read part of it, so its event streams hear that
// anything may have changed once the sync has written them.
TEST(Host, AFirstSyncThatIndexedNotesTellsTheEventStreams) {
  TempDir dir;
  const fs::path cortex = dir / "cortex";
  for (int i = 0; i < 20; ++i) dir.write("cortex/note " + std::to_string(i) + ".md", "# Note " + std::to_string(i) + "\n\nbody\n");
  auto host = std::async(std::launch::async, [&] { return run({quillvane_binary(), "mcp", "host"}, host_options(dir)); });
  auto endpoint = wait_for_endpoint(dir / "data");
  ASSERT_TRUE(endpoint) << "no server.json";
  auto stream = open_event_stream(*endpoint, cortex);  // the first request naming the cortex
  ASSERT_TRUE(stream);
  const std::string got = read_until(stream.get(), "data: {\"event\":\"missed\"}", std::chrono::seconds(30));
  EXPECT_NE(got.find("data: {\"event\":\"missed\"}"), std::string::npos) << got;
  // What a page reads again on hearing it is the whole cortex.
  auto graph = post_api(*endpoint, cortex, {{"op", "graph"}});
  ASSERT_EQ(graph.status, 200) << graph.body.dump();
  EXPECT_EQ(graph.body["nodes"].size(), 20u) << graph.body.dump();
  stream.reset();
  ::kill(endpoint->pid, SIGTERM);
  EXPECT_EQ(host.get().status, 0);
}

TEST(Host, ATermSignalLeavesAndRemovesServerJson) {
  TempDir dir;
  auto options = host_options(dir);
  auto host = std::async(std::launch::async, [&] { return run({quillvane_binary(), "mcp", "host"}, options); });
  auto endpoint = wait_for_endpoint(dir / "data");
  ASSERT_TRUE(endpoint) << "no server.json";
  ASSERT_EQ(::kill(static_cast<pid_t>(endpoint->pid), SIGTERM), 0);
  auto done = host.get();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "quillvane: hosting at " + endpoint->url + "\n");
  EXPECT_FALSE(fs::exists(dir / "data/server.json"));
  EXPECT_TRUE(lock_is_free(dir / "data"));
}

// Puts a named pipe in place of the file at `path`: whoever reads it waits until a writer
// comes, which never happens.
void replace_with_pipe(const fs::path& path) {
  const fs::path pipe = path.parent_path() / "pipe.tmp";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::rename(pipe, path);
}

TEST(Host, ATermSignalLeavesWhileCallsAreStuck) {
  TempDir dir;
  const fs::path cortex = dir / "cortex";
  auto options = host_options(dir);
  options.limit = std::chrono::seconds(60);
  auto host = std::async(std::launch::async, [&] { return run({quillvane_binary(), "mcp", "host"}, options); });
  auto endpoint = wait_for_endpoint(dir / "data");
  ASSERT_TRUE(endpoint) << "no server.json";
  auto created = post_api(*endpoint, cortex, {{"op", "create_note"}, {"dir", ""}, {"title", "Stuck"}, {"body", "x"}});
  ASSERT_EQ(created.status, 200) << created.body.dump();
  // A read of the asset waits on the pipe for good. (A note made a pipe is no note: the sync the
  // watcher starts takes it out of the index, and a read of it that came later was not stuck.)
  dir.write("cortex/assets/stuck.bin", "x");
  replace_with_pipe(cortex / "assets/stuck.bin");
  auto reading = std::async(std::launch::async, [&] {
    http::Request request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(*host::endpoint_port(*endpoint)) + "/api/assets/read";
    request.headers = {{"authorization", "Bearer " + endpoint->token},
                       {"x-quillvane-cortex", host::percent_encode(cortex.string())},
                       {"content-type", "application/json"}};
    request.body = nlohmann::json{{"path", "assets/stuck.bin"}}.dump();
    request.timeout = std::chrono::seconds(30);
    return http::send(request);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  ASSERT_EQ(::kill(static_cast<pid_t>(endpoint->pid), SIGTERM), 0);
  // Five seconds is the promise; the rest is room for a loaded machine.
  ASSERT_EQ(host.wait_for(std::chrono::seconds(15)), std::future_status::ready) << "the host did not leave";
  auto done = host.get();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "quillvane: hosting at " + endpoint->url +
                          "\nquillvane: calls still running; leaving without them\n");
  EXPECT_FALSE(fs::exists(dir / "data/server.json"));
  EXPECT_TRUE(lock_is_free(dir / "data"));
  EXPECT_FALSE(reading.get());  // the connection went with the host
}

TEST(Host, RefusesWhileTheLockIsHeldByAHostThatDoesNotAnswer) {
  TempDir dir;
  const fs::path data = dir / "data";
  auto held = daemon::lock_host(data, std::chrono::seconds(0));
  ASSERT_TRUE(held && *held);
  StandInHost gone;
  const auto stale = gone.endpoint("0.9.1");
  gone.close();
  ASSERT_TRUE(host::write_endpoint(stale, data));

  auto refused = run({quillvane_binary(), "mcp", "host"}, host_options(dir));
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.err, "quillvane: a host is already running\n");
  EXPECT_EQ(host::read_endpoint(data), stale);
}

// The older host is played by the test: it answers the probe, holds host.lock, and leaves by
// closing its port and releasing the lock, which the new host then takes.
TEST(Host, TakesOverFromAnOlderHostAndTakesTheLockOnceItLeaves) {
  struct Case {
    std::optional<std::string> version;
    std::string shown;
  };
  for (const Case& c : {Case{"0.8.0", "0.8.0"}, Case{std::nullopt, "unknown"}}) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    const fs::path data = dir / "data";
    auto older_lock = daemon::lock_host(data, std::chrono::seconds(0));
    ASSERT_TRUE(older_lock && *older_lock);
    StandInHost older;
    const auto older_endpoint = older.endpoint(c.version);
    ASSERT_TRUE(host::write_endpoint(older_endpoint, data));

    const auto options = host_options(dir);
    auto newer = std::async(std::launch::async, [&] { return run({quillvane_binary(), "mcp", "host"}, options); });
    auto endpoint = wait_for_endpoint(data, older_endpoint);
    ASSERT_TRUE(endpoint) << "the new host never wrote server.json";
    EXPECT_EQ(endpoint->version, "0.9.1");

    older.close();
    older_lock->reset();
    EXPECT_TRUE(eventually([&] { return !lock_is_free(data); })) << "the new host never took host.lock";

    ASSERT_EQ(::kill(static_cast<pid_t>(endpoint->pid), SIGTERM), 0);
    auto done = newer.get();
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "quillvane: hosting at " + endpoint->url + ", taking over from version " + c.shown + "\n");
    EXPECT_FALSE(fs::exists(data / "server.json"));
    EXPECT_TRUE(lock_is_free(data));
  }
}

// A newer host rewrites server.json, or a person deletes it: the host leaves at its next tick
// without touching the file, after waiting at most a few seconds for a request that never ends
// (an open event stream).
TEST(Host, HandsOverWhenServerJsonNoLongerNamesIt) {
  for (const bool rewritten : {true, false}) {
    SCOPED_TRACE(rewritten ? "rewritten" : "deleted");
    TempDir dir;
    const fs::path data = dir / "data";
    const auto options = host_options(dir);
    auto older = std::async(std::launch::async, [&] { return run({quillvane_binary(), "mcp", "host"}, options); });
    auto endpoint = wait_for_endpoint(data);
    ASSERT_TRUE(endpoint) << "no server.json";
    auto stream = open_event_stream(*endpoint, dir / "cortex");
    ASSERT_TRUE(stream);

    StandInHost newer;
    const auto newer_endpoint = newer.endpoint("0.9.2");
    if (rewritten) {
      ASSERT_TRUE(host::write_endpoint(newer_endpoint, data));
    } else {
      fs::remove(data / "server.json");
    }
    auto done = older.get();
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.err, "quillvane: hosting at " + endpoint->url + "\nquillvane: a newer host took over; leaving\n");
    EXPECT_EQ(host::read_endpoint(data), rewritten ? std::optional(newer_endpoint) : std::nullopt);
    EXPECT_TRUE(lock_is_free(data));
  }
}

// Idle from its start (limit 0, from the variable), the host stays while a live session passes
// its calls through it (via "app"), whatever other sessions there are, and leaves once it ends.
TEST(Host, StaysWhileAProxiedSessionIsLive) {
  TempDir dir;
  const fs::path run_dir = dir / "data/run";
  auto app = presence::Presence::create("app-agent", (dir / "cortex").string(), "0.9.1");
  app.via = "app";
  auto plain = presence::Presence::create("plain-agent", (dir / "cortex").string(), "0.9.1");
  fs::create_directories(run_dir);
  ASSERT_TRUE(presence::write(run_dir / "app.json", app));
  ASSERT_TRUE(presence::write(run_dir / "plain.json", plain));

  auto options = host_options(dir);
  options.env["QUILLVANE_HOST_IDLE_AFTER"] = "+0";
  auto host = std::async(std::launch::async, [&] { return run({quillvane_binary(), "mcp", "host"}, options); });
  auto endpoint = wait_for_endpoint(dir / "data");
  if (!endpoint) {
    // Without the session the idle host leaves, and says what it did meanwhile.
    fs::remove(run_dir / "app.json");
    auto done = host.get();
    FAIL() << "no server.json; the host ended with " << done.status << ": " << done.err;
  }
  // Three ticks of the host's loop, each idle past the limit.
  ASSERT_NE(host.wait_for(std::chrono::seconds(6)), std::future_status::ready) << "left while a proxied session ran";
  EXPECT_TRUE(fs::exists(dir / "data/server.json"));

  fs::remove(run_dir / "app.json");
  auto done = host.get();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "quillvane: hosting at " + endpoint->url + "\nquillvane: idle; leaving\n");
  EXPECT_TRUE(fs::exists(run_dir / "plain.json"));
}

}  // namespace
}  // namespace qv::testing
