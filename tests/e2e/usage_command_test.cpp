// `quillvane usage` with the real binary: which cortex it reads, its errors, and the report of a
// cortex no agent has used yet, as text and as JSON.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/support/computer.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

TEST(UsageCommand, WhichCortexAndItsErrors) {
  Computer c;
  auto none = c.run({"usage"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Error: no cortex chosen for agents: run quillvane cortex use, or pass --cortex\n");
  auto missing = c.run({"usage", "--cortex", "nowhere"});
  EXPECT_EQ(missing.err, "Error: nowhere isn't a folder\n");

  ASSERT_EQ(c.run({"cortex", "new", "brain"}).status, 0);
  auto text = c.run({"usage", "--today"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out, "Agent activity " + c.path("brain") +
                          "  today\n\nNo agent has used this cortex yet. Once one searches or saves a memory, its calls "
                          "show up here.\n");
  c.env()["QUILLVANE_CORTEX"] = "brain";
  fs::remove(c.path("config/agents.json"));
  auto json = c.run({"usage", "--days", "2", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("{\n  \"days\": 2,\n  \"since\": \"")) << json.out;
  EXPECT_NE(json.out.find("\"total\": 0,\n  \"failed\": 0,\n  \"first_call\": null,\n  \"last_call\": null,\n"
                          "  \"agents\": [],\n  \"tools\": [],\n  \"daily\": [\n    {\n"),
            std::string::npos);
  EXPECT_TRUE(json.out.ends_with("  \"active_days\": 0,\n  \"current_streak\": 0,\n  \"longest_streak\": 0\n}\n"));
}

}  // namespace
}  // namespace qv::testing
