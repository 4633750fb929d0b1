#include "tools_fixture.h"

namespace qv::server {
namespace {

using Tools = testing::ToolsFixture;

TEST_F(Tools, WriteMemoryAnswersTheNewNotesSummary) {
  std::string reply = call("write_memory", R"({"content":"The deploy needs a manual approval.","title":"Deploy steps","project":"Quillvane"})");
  auto summary = json::parse(reply);
  ASSERT_TRUE(summary) << reply;
  std::string id = (*summary)["id"].get<std::string>();
  EXPECT_EQ(reply, "{\n  \"id\": \"" + id +
                       "\",\n  \"path\": \"memory/quillvane/Deploy steps.md\",\n  \"title\": \"Deploy steps\",\n"
                       "  \"folder\": \"memory\",\n  \"kind\": null,\n  \"status\": null,\n"
                       "  \"source\": \"agent:claude-code\",\n  \"created\": \"2025-03-01T09:30:00Z\",\n"
                       "  \"updated\": \"2025-03-01T09:30:00Z\",\n  \"review_due\": null\n}");
  EXPECT_EQ(call("write_memory", R"({"content":"   "})"), "ERROR invalid input: content is empty");
  EXPECT_EQ(logged(), (std::vector<std::pair<std::string, std::uint64_t>>{{"write_memory", 1}}));
}

TEST_F(Tools, AppendToNoteAnswersTheChangedNote) {
  auto written = json::parse(call("write_memory", R"({"content":"Log of the week.","title":"Week log"})"));
  ASSERT_TRUE(written);
  std::string reply = call("append_to_note", R"({"id":"memory/Week log.md","content":"Shipped it."})");
  auto summary = json::parse(reply);
  ASSERT_TRUE(summary) << reply;
  EXPECT_EQ((*summary)["id"], (*written)["id"]);
  EXPECT_EQ(call("append_to_note", R"({"id":"memory/none.md","content":"x"})"), "ERROR note not found: memory/none.md");
}

TEST_F(Tools, SearchMemoryFindsWrittenNotesAndAnswersEmptyArrays) {
  ASSERT_TRUE(json::parse(call("write_memory", R"({"content":"Quokkas live on Rottnest Island.","title":"Quokka home"})")));
  auto hits = json::parse(call("search_memory", R"({"query":"quokkas"})"));
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0]["path"], "memory/Quokka home.md");
  EXPECT_EQ(call("search_memory", R"({"query":"zebras"})"), "[]");
  EXPECT_EQ(call("search_memory"), "ERROR failed to deserialize parameters: missing field `query`");
  // A parameter error never reaches the handler: only the two searches are logged.
  EXPECT_EQ(logged(), (std::vector<std::pair<std::string, std::uint64_t>>{{"search_memory", 0}, {"write_memory", 0}}));
}

TEST_F(Tools, ListRecentListsNotesNewestFirst) {
  ASSERT_TRUE(json::parse(call("write_memory", R"({"content":"First.","title":"One"})")));
  clock_.advance(std::chrono::seconds(5));
  ASSERT_TRUE(json::parse(call("write_memory", R"({"content":"Second.","title":"Two"})")));
  auto recent = json::parse(call("list_recent"));
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 2u);
  EXPECT_EQ((*recent)[0]["title"], "Two");
  EXPECT_EQ((*recent)[1]["title"], "One");
  EXPECT_EQ(json::parse(call("list_recent", R"({"folder":"","k":1})"))->size(), 1u);
  EXPECT_EQ(call("list_recent", R"({"folder":"assets"})"), "[]");
  EXPECT_EQ(call("list_recent", R"({"folder":"Memory"})"), "ERROR invalid input: unknown folder Memory");
}

}  // namespace
}  // namespace qv::server
