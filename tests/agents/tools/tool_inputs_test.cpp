/*
 * Checks how optional tool parameters become limits, folders and search settings, calling the
 * conversion functions directly without a cortex.
 */
#include "agents/tools/tool_inputs.h"

#include <gtest/gtest.h>

namespace qv::server {
namespace {

TEST(ToolInputs, BoundsTheBriefing) {
  EXPECT_EQ(briefing_limit(std::nullopt), 10u);
  // Limits are clamped to 1 through 50: 0 becomes 1 and 1000 becomes 50, while a missing value
  // means 10.
  EXPECT_EQ(briefing_limit(0), 1u);
  EXPECT_EQ(briefing_limit(3), 3u);
  EXPECT_EQ(briefing_limit(50), 50u);
  EXPECT_EQ(briefing_limit(1000), 50u);
}

TEST(ToolInputs, BuildsTheSearchQuery) {
  SearchParams p;
  p.query = "sqlite #storage";
  auto q = search_query(p);
  EXPECT_EQ(q.query, "sqlite #storage");
  EXPECT_EQ(q.k, 10u);
  EXPECT_FALSE(q.folder.has_value());
  EXPECT_FALSE(q.include_history);
  EXPECT_TRUE(q.tags.empty());
  EXPECT_EQ(q.min_relevance, 0.0);
  EXPECT_FALSE(q.expand);

  p.k = 1000;
  p.folder = "facts";
  p.include_history = true;
  p.tags = std::vector<std::string>{"mcp"};
  p.min_relevance = 7.5;
  q = search_query(p);
  EXPECT_EQ(q.k, 1000u);  // the search bounds it
  EXPECT_EQ(q.folder, "facts");
  EXPECT_TRUE(q.include_history);
  EXPECT_EQ(q.tags, std::vector<std::string>{"mcp"});
  // Relevance is clamped to 0 through 1, so 7.5 becomes 1.0 and -2 becomes 0.0.
  EXPECT_EQ(q.min_relevance, 1.0);
  p.min_relevance = -2;
  EXPECT_EQ(search_query(p).min_relevance, 0.0);
}

TEST(ToolInputs, ReadsTheRecentFolder) {
  // The star unwraps the result; the value inside is itself optional, and an empty one means every
  // folder.
  EXPECT_EQ(*recent_folder(std::nullopt), std::nullopt);
  EXPECT_EQ(*recent_folder(""), std::nullopt);
  EXPECT_EQ(*recent_folder("memory"), Folder::memory);
  EXPECT_EQ(*recent_folder("assets"), Folder::assets);
  EXPECT_EQ(*recent_folder("user"), Folder::user);
  EXPECT_EQ(recent_folder("Memory").error().message(), "invalid input: unknown folder Memory");
  EXPECT_EQ(recent_limit(std::nullopt), 10u);
  // Unlike the briefing's limit, zero stays zero here.
  EXPECT_EQ(recent_limit(0), 0u);
}

}  // namespace
}  // namespace qv::server
