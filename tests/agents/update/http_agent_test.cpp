/*
 * Runs HttpAgent against a local release server to check redirects, request headers, size caps and
 * the exact error texts. Addresses are judged against the agent's base as well as on their own, so
 * each refusal case builds its own agent.
 */
#include "agents/update/http_agent.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "testing/release_server.h"
#include "testing/temp_dir.h"

namespace qv::update {
namespace {

using namespace std::chrono_literals;
using testing::ReleaseServer;
using testing::TempDir;

TEST(HttpAgent, GetsTextFollowsLoopbackRedirectsAndSaysWhoAsks) {
  TempDir dir;
  dir.write("latest.json", R"({"version":"0.9.2"})");
  ReleaseServer server(dir.path());
  server.redirect("/moved.json", server.base() + "/latest.json");
  HttpAgent agent(server.base(), 10s);
  std::vector<long> successes;  // the final answer's status, once
  auto got = agent.get_text(server.base() + "/moved.json", 1024, {{"Quillvane-Count", "cli"}},
                            [&](long status) { successes.push_back(status); });
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(*got, R"({"version":"0.9.2"})");
  EXPECT_EQ(successes, std::vector<long>{200});
  // One request for the redirect and one for its target. The callback ran only for the second, and
  // the extra header was sent along to it.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.header(0, "user-agent"), "quillvane/0.9.1");
  EXPECT_EQ(server.header(1, "quillvane-count"), "cli");
}

TEST(HttpAgent, RefusedAddressesErrorStatusesAndOversizedBodiesFailTheCall) {
  TempDir dir;
  dir.write("big", std::string(2000, 'x'));
  // The byte E9 is é in Latin-1, but in UTF-8 it starts a sequence that never comes.
  dir.write("latin1", "caf\xe9");
  ReleaseServer server(dir.path());
  server.redirect("/loop", server.base() + "/loop");
  const std::string local = server.base();
  // An https base rules out plain http even to this machine, which an http base on this machine
  // allows.
  struct Case {
    const char* name;
    std::string base, url;
    std::string error;
  } cases[] = {
      {"missing", local, local + "/nothing", "HTTP status 404"},
      {"too long", local, local + "/big", "the body is larger than 1024 bytes"},
      {"not text", local, local + "/latin1", "the body isn't UTF-8 text"},
      {"a redirect loop", local, local + "/loop", "more than 10 redirects"},
      {"plain http elsewhere", "http://example.invalid", "http://example.invalid/latest.json",
       "refusing http://example.invalid/latest.json: only https addresses, or plain http to this machine"},
      {"plain http under an https base", "https://dl.example", local + "/big",
       "refusing " + local + "/big: the download base is https, so every address must be"},
      {"not an address", local, "/latest.json",
       "refusing /latest.json: only https addresses, or plain http to this machine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool succeeded = false;
    auto got = HttpAgent(c.base, 10s).get_text(c.url, 1024, {}, [&](long) { succeeded = true; });
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
    // The callback reports the status, not the body. In these two cases the server answered
    // successfully and the body was rejected afterwards, so a caller mustn't take the callback to
    // mean that the call succeeded.
    EXPECT_EQ(succeeded, std::string(c.name) == "too long" || std::string(c.name) == "not text");
  }
}

TEST(HttpAgent, AFileDownloadStopsAtItsCap) {
  TempDir dir;
  dir.write("archive", std::string(3000, 'a'));
  ReleaseServer server(dir.path());
  HttpAgent agent(server.base(), 10s);
  // The cap is inclusive: 3000 bytes pass a cap of 3000 and fail one of 2999.
  for (auto [cap, ok] : {std::pair{3000u, true}, std::pair{2999u, false}}) {
    std::FILE* file = std::fopen((dir / "copy").c_str(), "wb");
    auto got = agent.get_file(server.base() + "/archive", file, cap);
    // The caller owns the file. Closing it flushes the buffered bytes, which the read below relies
    // on.
    std::fclose(file);
    EXPECT_EQ(got.has_value(), ok);
    if (ok) EXPECT_EQ(dir.read("copy"), std::string(3000, 'a'));
    else EXPECT_EQ(got.error(), "the download is larger than 2999 bytes");
  }
}

}  // namespace
}  // namespace qv::update
