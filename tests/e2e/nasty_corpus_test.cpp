// Notes shaped to make work expensive (bench/nasty_corpus.h, in small versions), written and
// searched through the shared host by one `mcp serve` session while a second session on the same
// cortex keeps calling: every call of both must be answered. Before search bounded its work, one
// such note held the cortex's index lock for minutes and the second session got no answer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <signal.h>

#include "agents/host/endpoint.h"
#include "e2e/support/run.h"
#include "e2e/support/serve_session.h"
#include "nasty_corpus.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: an answer is what is checked, not its speed.
constexpr auto kCallLimit = 60s;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tool error text of a reply, or "" for a successful call; "no answer" when none came.
std::string failure_of(const std::optional<nlohmann::json>& reply) {
  if (!reply) return "no answer";
  if (!reply->contains("result")) return reply->dump();
  const auto& result = reply->at("result");
  return result.value("isError", false) ? result.dump() : "";
}

TEST(NastyCorpus, EveryShapeAnswersWhileAnotherSessionIsServed) {
  TempDir dir;
  const fs::path cortex = dir / "cortex";
  const std::map<std::string, std::optional<std::string>> env = {
      {"HOME", (dir / "home").string()},
      {"QUILLVANE_CONFIG_DIR", (dir / "config").string()},
      {"QUILLVANE_DATA_DIR", (dir / "data").string()},
      {"QUILLVANE_CORTEX", std::nullopt},
      {"QUILLVANE_EMBEDDINGS", "off"},
      {"QUILLVANE_NO_UPDATE_CHECK", "1"},
      {"QUILLVANE_HOST_IDLE_AFTER", "5"}};
  auto start = [&](const std::string& agent) {
    auto session = ServeSession::start(quillvane_binary(), {"mcp", "serve", "--cortex", cortex.string(), "--client", agent},
                                       env, dir / (agent + ".err"));
    EXPECT_TRUE(session && session->initialize(kCallLimit)) << read_text(dir / (agent + ".err"));
    return session;
  };
  auto writer = start("writer");
  auto other = start("other");
  ASSERT_TRUE(writer && other);
  ASSERT_NE(read_text(dir / "other.err").find(" through the shared server"), std::string::npos);
  ASSERT_TRUE(other->call("write_memory", {{"title", "Ordinary note"}, {"content", "an ordinary lorem note"}}, kCallLimit));

  std::atomic<bool> done{false};
  std::thread nasty([&] {
    for (const bench::NastyNote& note : bench::nasty_corpus(4)) {
      SCOPED_TRACE(note.name);
      const auto wrote = writer->call(
          "write_memory", {{"title", note.title}, {"content", note.content}, {"tags", note.tags}}, kCallLimit);
      EXPECT_EQ(failure_of(wrote), "");
      for (const std::string& query : note.queries) {
        SCOPED_TRACE(query);
        EXPECT_EQ(failure_of(writer->call("search_memory", {{"query", query}, {"k", 20}}, kCallLimit)), "");
      }
    }
    done = true;
  });
  // The other session's reading and writing calls, answered all along.
  int calls = 0;
  while (!done) {
    const char* tools[] = {"list_recent", "search_memory", "write_memory"};
    const std::string tool = tools[calls % 3];
    const nlohmann::json arguments = tool == "list_recent"     ? nlohmann::json{{"k", 5}}
                                     : tool == "search_memory" ? nlohmann::json{{"query", "ordinary lorem"}}
                                                               : nlohmann::json{{"title", "Beside " + std::to_string(calls)},
                                                                                {"content", "written meanwhile"}};
    EXPECT_EQ(failure_of(other->call(tool, arguments, kCallLimit)), "") << tool;
    ++calls;
  }
  nasty.join();
  EXPECT_GT(calls, 0);
  EXPECT_EQ(writer->finish(30s), 0);
  EXPECT_EQ(other->finish(30s), 0);
  if (auto host = qv::host::read_endpoint(dir / "data")) ::kill(static_cast<pid_t>(host->pid), SIGTERM);
}

}  // namespace
}  // namespace qv::testing
