// `quillvane mcp host` run for real on loopback: the /api of a cortex named by a request, the
// refusal of a second host, and leaving when idle.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include <signal.h>

#include "agents/host/endpoint.h"
#include "agents/host/percent.h"
#include "e2e/support/run.h"
#include "mcp/http_client.h"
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

// server.json once the host has written it; none after 15 s.
std::optional<host::Endpoint> wait_for_endpoint(const fs::path& data) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    if (auto endpoint = host::read_endpoint(data)) return endpoint;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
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

  auto done = first.get();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_TRUE(done.err.starts_with("quillvane: hosting at " + endpoint->url + "\n")) << done.err;
  EXPECT_TRUE(done.err.ends_with("quillvane: idle; leaving\n")) << done.err;
  EXPECT_FALSE(fs::exists(dir / "data/server.json"));
  EXPECT_TRUE(fs::exists(dir / "data/host.lock"));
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
}

}  // namespace
}  // namespace qv::testing
