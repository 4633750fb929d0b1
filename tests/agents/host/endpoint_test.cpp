/*
 * Checks how a client reads the host's endpoint file, takes the port from its URL and judges
 * whether the running host is older than a given version. The tables list malformed input beside
 * valid input, and a refusal shows as an empty optional, not as an error.
 */
#include "agents/host/endpoint.h"

#include <gtest/gtest.h>

#include "agents/state/version.h"
#include "testing/temp_dir.h"

namespace qv::host {
namespace {

TEST(Endpoint, ReadsOnlyWholeValidFiles) {
  const std::string good = R"({"url":"http://127.0.0.1:5/mcp","token":"T","pid":7,"extra":[1]})";
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    bool read;
  } cases[] = {
      {"missing", std::nullopt, false},
      {"empty", "", false},
      {"white space", " \n\t", false},
      {"empty object", "{}", false},
      {"invalid", "{\"url\":", false},
      {"no pid", R"({"url":"u","token":"t"})", false},
      {"pid too large", R"({"url":"u","token":"t","pid":4294967296})", false},
      {"negative pid", R"({"url":"u","token":"t","pid":-1})", false},
      {"repeated key", R"({"url":"u","token":"t","pid":1,"pid":2})", false},
      {"mistyped version", R"({"url":"u","token":"t","pid":1,"version":1})", false},
      {"unknown keys skipped", good, true},
  };
  // A fresh folder per case keeps one case's file from being read by the next. The pid 4294967296
  // is 2^32, one more than 32 bits can hold.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    if (c.text) dir.write("server.json", *c.text);
    EXPECT_EQ(read_endpoint(dir.path()).has_value(), c.read);
  }
  testing::TempDir dir;
  dir.write("server.json", good);
  EXPECT_EQ(read_endpoint(dir.path()), (Endpoint{"http://127.0.0.1:5/mcp", "T", 7, std::nullopt, std::nullopt}));
}

TEST(Endpoint, PortOfTheUrl) {
  struct Case {
    std::string url;
    // Empty means the URL is refused. A leading plus is accepted, so "+80" gives 80, while 65536
    // is one above the 16-bit limit. Port 0 still parses here, although a probe of it fails.
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"http://127.0.0.1:8080", 8080},  {"http://127.0.0.1:8080/mcp", 8080}, {"http://127.0.0.1:+80/", 80},
      {"http://127.0.0.1:0/mcp", 0},    {"http://127.0.0.1:", {}},           {"http://127.0.0.1:65536/mcp", {}},
      {"http://127.0.0.1:+/mcp", {}},   {"http://127.0.0.1:-1/mcp", {}},     {"http://127.0.0.1:80x/mcp", {}},
      {"http://localhost:80/mcp", {}},  {"https://127.0.0.1:80/mcp", {}},    {"HTTP://127.0.0.1:80/mcp", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(endpoint_port(Endpoint{c.url, "t", 1, {}, {}}), c.port);
  }
}

TEST(Endpoint, OlderHosts) {
  auto with = [](std::optional<std::string> v) { return Endpoint{"u", "t", 1, {}, std::move(v)}; };
  EXPECT_TRUE(is_older(with("0.9.0"), "0.9.1"));
  EXPECT_FALSE(is_older(with("0.9.1"), "0.9.1"));
  EXPECT_FALSE(is_older(with("0.10.0"), "0.9.1"));
  // A suffix such as "-beta" does not make a version older than the same numbers without it.
  EXPECT_FALSE(is_older(with("0.9.1-beta"), "0.9.1"));
  // A host that states no version counts as older.
  EXPECT_TRUE(is_older(with(std::nullopt), "0.9.1"));
  // Missing pieces are not filled with zeros: with equal leading numbers, the shorter version is
  // the older one.
  EXPECT_TRUE(is_older(with("0.9"), "0.9.0"));
  EXPECT_TRUE(lib::version_less("1.x.2", "1.0.3"));  // a piece that is no number counts as 0
  EXPECT_FALSE(lib::version_less("1.0.0+build", "1.0.0"));
}

}  // namespace
}  // namespace qv::host
