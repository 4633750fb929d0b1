// Strangers on the loopback port: anyone on the machine can connect to `quillvane mcp host`
// without its token. Whatever they hold open or send, the host's descriptors and memory stay
// bounded, real clients are served meanwhile, and the host does not leave.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agents/host/endpoint.h"
#include "e2e/support/host_process.h"
#include "e2e/support/process_use.h"
#include "mcp/http_client.h"
#include "platform/process.h"
#include "platform/unique_fd.h"
#include "testing/loopback.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The most descriptors a host may show, whatever strangers do: it holds at most
// 1000 connections, and reads nothing of theirs into memory but request heads.
constexpr std::size_t kMostDescriptors = 1100;

// Raises this process's descriptor limit (and so the host's, which inherits it) to `wanted`.
bool allow_descriptors(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

template <class Check>
bool eventually(Check done, std::chrono::seconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// A stranger's connection to the host's port.
platform::UniqueFd connect_to(const host::Endpoint& endpoint) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(*host::endpoint_port(endpoint));
  if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

// True once the host has closed (or reset) the connection.
bool closed_by_host(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

class HostStrangers : public ::testing::Test {
 protected:
  void SetUp() override {
    host.emplace(dir.path());
    ASSERT_TRUE(host->endpoint()) << "no server.json";
    pid = static_cast<pid_t>(host->endpoint()->pid);
  }

  // A real client's call, answered.
  bool client_served() {
    http::Request request;
    request.method = "POST";
    request.url = host->url("/api");
    request.headers = host->headers(dir / "cortex");
    request.body = nlohmann::json{{"op", "tree"}}.dump();
    request.timeout = 30s;
    auto response = http::send(request);
    return response && response->status == 200;
  }

  // Still running and still named by server.json.
  bool hosting() { return platform::pid_alive(pid) && host::read_endpoint(dir / "data") == host->endpoint(); }

  TempDir dir;
  std::optional<HostProcess> host;
  pid_t pid = 0;
};

TEST_F(HostStrangers, IdleConnectionsBeyondTheBoundLeaveTheHostServing) {
  constexpr int kIdle = 3000;
  if (!allow_descriptors(kIdle + 200)) GTEST_SKIP() << "this machine allows too few descriptors";
  std::vector<platform::UniqueFd> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(connect_to(*host->endpoint()));
    ASSERT_TRUE(idle.back()) << "connection " << i;
  }
  // Taken after every idle connection before it: the host has seen them all.
  EXPECT_TRUE(client_served());
  EXPECT_TRUE(eventually([&] { return open_descriptors(pid) <= kMostDescriptors; })) << open_descriptors(pid);
  std::printf("%d idle connections: the host holds %zu descriptors\n", kIdle, open_descriptors(pid));
  EXPECT_TRUE(hosting());
}

TEST_F(HostStrangers, SlowHeadsAreCutOffWhileClientsAreServed) {
  constexpr int kSlow = 500;
  if (!allow_descriptors(kSlow + 200)) GTEST_SKIP() << "this machine allows too few descriptors";
  std::vector<platform::UniqueFd> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(connect_to(*host->endpoint()));
    ASSERT_TRUE(slow.back());
    ASSERT_TRUE(send_all(slow.back().get(), "GET /api HTTP/1.1\r\nHost: 127.0.0.1\r\nx-slow: "));
  }
  // A byte a second on every connection, as long as the host keeps it.
  std::atomic<bool> stop{false};
  std::thread dribbler([&] {
    while (!stop) {
      for (auto& fd : slow) send_all(fd.get(), "a");
      std::this_thread::sleep_for(1s);
    }
  });
  EXPECT_TRUE(client_served());
  EXPECT_TRUE(eventually([&] {
    for (auto& fd : slow)
      if (!closed_by_host(fd.get())) return false;
    return true;
  })) << "slow heads still held";
  stop = true;
  dribbler.join();
  EXPECT_LE(open_descriptors(pid), kMostDescriptors);
  EXPECT_TRUE(client_served());
  EXPECT_TRUE(hosting());
}

TEST_F(HostStrangers, BodiesWithoutTheTokenAreNeverRead) {
  constexpr int kSenders = 5;
  constexpr std::size_t kBody = 200u << 20;
  // Growth is measured from the host's own peak once it has served a client (read, the bodies
  // took over 800 MB): under AddressSanitizer the host's footprint alone is twice the bound.
  constexpr std::size_t kMostGrowthKib = 100 * 1024;
  ASSERT_TRUE(client_served());
  const std::size_t before = peak_memory_kib(pid);
  std::vector<std::thread> senders;
  std::atomic<int> refused{0};
  for (int i = 0; i < kSenders; ++i) {
    senders.emplace_back([&] {
      auto fd = connect_to(*host->endpoint());
      if (!fd || !send_all(fd.get(), "POST /api HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(kBody) +
                                         "\r\n\r\n"))
        return;
      const std::string chunk(1u << 20, 'x');
      for (std::size_t sent = 0; sent < kBody && send_all(fd.get(), chunk); sent += chunk.size()) {
      }
      char head[64] = {};
      if (::recv(fd.get(), head, sizeof head - 1, 0) > 0 && std::string_view(head).starts_with("HTTP/1.1 401")) ++refused;
    });
  }
  EXPECT_TRUE(client_served());
  for (auto& t : senders) t.join();
  EXPECT_EQ(refused, kSenders);
  const std::size_t peak = peak_memory_kib(pid);
  std::printf("%d bodies of %zu MiB without the token: the host's peak memory went from %zu KiB to %zu KiB\n",
              kSenders, kBody >> 20, before, peak);
  EXPECT_LT(peak - std::min(peak, before), kMostGrowthKib);
  EXPECT_TRUE(client_served());
  EXPECT_TRUE(hosting());
}

// A server.json that cannot be read tells nothing of who is named (a host out of descriptors
// fails the same way): the host serves on. Here the file leads to a folder for two of the host's
// looks, put in its place and taken back in one step each.
TEST_F(HostStrangers, AServerJsonThatCannotBeReadIsNoHandOver) {
  const fs::path data = dir / "data";
  fs::copy_file(data / "server.json", data / "kept.json");
  fs::create_directory(data / "folder");
  fs::create_directory_symlink(data / "folder", data / "link.json");
  platform::UniqueFd watch(::inotify_init1(IN_CLOEXEC));
  ASSERT_TRUE(watch);
  ASSERT_GE(::inotify_add_watch(watch.get(), (data / "folder").c_str(), IN_OPEN), 0);
  fs::rename(data / "link.json", data / "server.json");
  for (int looks = 0; looks < 2;) {
    pollfd ready{watch.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 30000), 1) << "the host stopped looking at server.json";
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch.get(), events, sizeof events);
    ASSERT_GT(n, 0);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->mask & IN_OPEN) ++looks;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  fs::rename(data / "kept.json", data / "server.json");
  EXPECT_TRUE(hosting());
  EXPECT_TRUE(client_served());
  auto done = host->stop();
  EXPECT_EQ(done.err, "quillvane: hosting at " + host->endpoint()->url + "\n");
}

}  // namespace
}  // namespace qv::testing
