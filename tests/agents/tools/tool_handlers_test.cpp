/*
 * Drives the agent tools end to end through ToolsFixture: each test passes JSON text to call() and
 * compares the reply, or fields parsed from it, with what an agent should read. The notes live in
 * the fixture's own cortex, so a test first writes the notes it then searches, lists or links.
 * Time starts at 2025-03-01T09:30:00Z and moves on where a test advances the clock, which keeps
 * timestamps and ordering predictable. Failures arrive as text starting with "ERROR ", and some
 * tests also check through logged() which calls the usage log counted as failed.
 */
#include "tools_fixture.h"

namespace qv::server {
namespace {

using Tools = testing::ToolsFixture;

TEST_F(Tools, WriteMemoryAnswersTheNewNotesSummary) {
  std::string reply = call("write_memory", R"({"content":"The deploy needs a manual approval.","title":"Deploy steps","project":"Quillvane"})");
  auto summary = json::parse(reply);
  ASSERT_TRUE(summary) << reply;
  // The id is taken from the reply itself, so the comparison below fixes all the rest byte by
  // byte: key order, two-space indentation, null for values not set, and the lowercase folder made
  // from the project "Quillvane".
  std::string id = (*summary)["id"].get<std::string>();
  EXPECT_EQ(reply, "{\n  \"id\": \"" + id +
                       "\",\n  \"path\": \"memory/quillvane/Deploy steps.md\",\n  \"title\": \"Deploy steps\",\n"
                       "  \"folder\": \"memory\",\n  \"kind\": null,\n  \"status\": null,\n"
                       "  \"source\": \"agent:claude-code\",\n  \"created\": \"2025-03-01T09:30:00Z\",\n"
                       "  \"updated\": \"2025-03-01T09:30:00Z\",\n  \"review_due\": null\n}");
  // Content of nothing but spaces counts as empty.
  EXPECT_EQ(call("write_memory", R"({"content":"   "})"), "ERROR invalid input: content is empty");
  // Two calls give one pair, because logged() holds a tool's name and its number of failures, not
  // its number of calls.
  EXPECT_EQ(logged(), (std::vector<std::pair<std::string, std::uint64_t>>{{"write_memory", 1}}));
}

TEST_F(Tools, AppendToNoteAnswersTheChangedNote) {
  auto written = json::parse(call("write_memory", R"({"content":"Log of the week.","title":"Week log"})"));
  ASSERT_TRUE(written);
  std::string reply = call("append_to_note", R"({"id":"memory/Week log.md","content":"Shipped it."})");
  auto summary = json::parse(reply);
  ASSERT_TRUE(summary) << reply;
  // The note was addressed by its path, yet answers with the id from its creation: appending
  // changes the note in place and doesn't make a new one.
  EXPECT_EQ((*summary)["id"], (*written)["id"]);
  EXPECT_EQ(call("append_to_note", R"({"id":"memory/none.md","content":"x"})"), "ERROR note not found: memory/none.md");
}

TEST_F(Tools, SearchMemoryFindsWrittenNotesAndAnswersEmptyArrays) {
  ASSERT_TRUE(json::parse(call("write_memory", R"({"content":"Quokkas live on Rottnest Island.","title":"Quokka home"})")));
  auto hits = json::parse(call("search_memory", R"({"query":"quokkas"})"));
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0]["path"], "memory/Quokka home.md");
  // Finding nothing is a success with an empty array, which an agent can tell apart from an error.
  EXPECT_EQ(call("search_memory", R"({"query":"zebras"})"), "[]");
  // call() sends "{}" when no arguments are given, so the required field is absent.
  EXPECT_EQ(call("search_memory"), "ERROR failed to deserialize parameters: missing field `query`");
  // A parameter error never reaches the handler: only the two searches are logged.
  EXPECT_EQ(logged(), (std::vector<std::pair<std::string, std::uint64_t>>{{"search_memory", 0}, {"write_memory", 0}}));
}

TEST_F(Tools, ListRecentListsNotesNewestFirst) {
  ASSERT_TRUE(json::parse(call("write_memory", R"({"content":"First.","title":"One"})")));
  // The step gives the two notes different times. With equal times the expected order would rest
  // on how ties are broken.
  clock_.advance(std::chrono::seconds(5));
  ASSERT_TRUE(json::parse(call("write_memory", R"({"content":"Second.","title":"Two"})")));
  auto recent = json::parse(call("list_recent"));
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 2u);
  EXPECT_EQ((*recent)[0]["title"], "Two");
  EXPECT_EQ((*recent)[1]["title"], "One");
  // An empty folder means no filter, so both notes qualify and k cuts the list to one.
  EXPECT_EQ(json::parse(call("list_recent", R"({"folder":"","k":1})"))->size(), 1u);
  // A known folder without notes gives an empty list, while the next call shows that folder names
  // are case-sensitive and an unknown one is an error.
  EXPECT_EQ(call("list_recent", R"({"folder":"assets"})"), "[]");
  EXPECT_EQ(call("list_recent", R"({"folder":"Memory"})"), "ERROR invalid input: unknown folder Memory");
}

}  // namespace
}  // namespace qv::server

namespace qv::server {
namespace {

using Tools = testing::ToolsFixture;

// Reads one string field of a reply. If the reply isn't JSON, or the key is missing or null, it
// returns the whole reply in angle brackets, so the caller's comparison fails and shows what came
// back. It uses EXPECT because gtest's ASSERT macros work only in functions that return void.
std::string field(const std::string& reply, const char* key) {
  auto v = json::parse(reply);
  EXPECT_TRUE(v) << reply;
  if (!v || !(*v)[key].is_string()) return "<" + reply + ">";
  return (*v)[key].get<std::string>();
}

TEST_F(Tools, WakeUpOnAnEmptyCortexAnswersFiveEmptyLists) {
  EXPECT_EQ(call("wake_up"),
            "{\n  \"facts\": [],\n  \"decisions\": [],\n  \"recent_memories\": [],\n  \"facts_due\": [],\n  \"tags\": []\n}");
}

TEST_F(Tools, WakeUpBoundsItsLists) {
  for (int i = 0; i < 3; ++i) {
    // The title is spliced into the JSON, giving D0, D1 and D2. ASSERT ends the test at the first
    // decision that isn't recorded, since the numbers checked below depend on all three.
    ASSERT_EQ(field(call("record_decision", R"({"title":"D)" + std::to_string(i) +
                                                R"(","context":"c","decision":"d","consequences":"q"})"),
                    "status"),
              "accepted");
  }
  // A k of 0 is raised to 1, so the briefing still holds one decision. Numbering starts at 1,
  // which makes D2 number 0003.
  auto one = json::parse(call("wake_up", R"({"k":0})"));
  ASSERT_TRUE(one);
  ASSERT_EQ((*one)["decisions"].size(), 1u);
  EXPECT_EQ((*one)["decisions"][0]["path"], "decisions/0003 D2.md");  // the highest number first
  // Without k the limit is 10, so all three decisions fit.
  EXPECT_EQ(json::parse(call("wake_up"))->at("decisions").size(), 3u);
}

TEST_F(Tools, DecisionsAreRecordedSupersededAndDeprecated) {
  std::string first = call("record_decision", R"({"title":"Use SQLite","context":"c","decision":"d","consequences":"q"})");
  EXPECT_EQ(field(first, "folder"), "decisions");
  // The earlier decision is named by its id here, while the calls below name one by its path; both
  // forms find the note.
  std::string second = call("record_decision", R"({"title":"Use SQLite FTS5","context":"c","decision":"d","consequences":"q","supersedes":")" +
                                                   field(first, "id") + R"("})");
  EXPECT_EQ(field(second, "status"), "accepted");
  EXPECT_NE(field(second, "id"), field(first, "id"));  // the reply is the new decision
  // The refused call must leave the decision as it was, so that the same call with a reason can
  // deprecate it next.
  EXPECT_EQ(call("deprecate_decision", R"({"id":")" + field(second, "path") + R"(","reason":""})"),
            "ERROR invalid input: say why it no longer applies in reason");
  EXPECT_EQ(field(call("deprecate_decision", R"({"id":")" + field(second, "path") + R"(","reason":"moved on"})"), "status"),
            "deprecated");
  EXPECT_EQ(call("record_decision", R"({"title":"","context":"c","decision":"d","consequences":"q"})"),
            "ERROR invalid input: a decision needs a title and the decision itself");
}

TEST_F(Tools, FactsAreAddedRevalidatedAndRetired) {
  std::string fact = call("add_fact", R"({"claim":"The API listens on port 8080.","source_ref":"config.toml"})");
  EXPECT_EQ(field(fact, "folder"), "facts");
  // (Its status reads "needs-review" here: the fixture's clock lies before the database's today.)
  std::string id = field(fact, "id");
  // A fact that still holds keeps its id; only a correction, as in the next call, makes a new
  // note.
  EXPECT_EQ(field(call("revalidate_fact", R"({"id":")" + id + R"(","still_true":true,"evidence":"read config.toml"})"), "id"), id);
  std::string corrected = call("revalidate_fact", R"({"id":")" + id +
                                                      R"(","still_true":false,"evidence":"read it again","correction":"The API listens on port 9090."})");
  EXPECT_NE(field(corrected, "id"), id);  // the new fact answers, not the old one
  EXPECT_EQ(field(corrected, "folder"), "facts");
  // The corrected fact is the one retired, which shows that the id in the previous reply can be
  // used straight away.
  EXPECT_EQ(field(call("retire_fact", R"({"id":")" + field(corrected, "id") + R"(","reason":"service removed"})"), "status"),
            "retired");
  EXPECT_EQ(call("add_fact", R"({"claim":"x","source_ref":""})"), "ERROR invalid input: a fact needs a claim and a source_ref");
  EXPECT_EQ(call("retire_fact", R"({"id":"nothing here","reason":"r"})"), "ERROR note not found: nothing here");
}

}  // namespace
}  // namespace qv::server

namespace qv::server {
namespace {

using Tools = testing::ToolsFixture;

TEST_F(Tools, GetNoteAnswersTheNoteView) {
  ASSERT_TRUE(json::parse(call("write_memory", R"({"content":"Body\twith a tab and é.","title":"Tabbed"})")));
  // The title alone is enough to find the note.
  std::string reply = call("get_note", R"({"id":"Tabbed"})");
  auto view = json::parse(reply);
  ASSERT_TRUE(view) << reply;
  std::vector<std::string> keys;
  // Parsing keeps the order of the reply's keys, so this checks the order in which they are
  // written as well as their names.
  for (const auto& [k, v] : view->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"summary", "content", "writable", "tags", "backlinks", "outgoing"}));
  EXPECT_EQ((*view)["writable"], true);
  EXPECT_NE(reply.find("Body\\twith a tab and \xc3\xa9."), std::string::npos);
  EXPECT_NE(reply.find("\n  \"tags\": [],\n  \"backlinks\": [],\n  \"outgoing\": []\n}"), std::string::npos) << reply;
  EXPECT_EQ(call("get_note", R"({"id":"no such note"})"), "ERROR note not found: no such note");
  // Unlike a parameter error, a lookup that finds nothing has reached the handler and is logged as
  // a failure.
  EXPECT_EQ(logged(), (std::vector<std::pair<std::string, std::uint64_t>>{{"get_note", 1}, {"write_memory", 0}}));
}

TEST_F(Tools, RelatedAnswersBothDirections) {
  ASSERT_TRUE(json::parse(call("write_memory", R"({"content":"Target.","title":"Target"})")));
  // The link names its target by title, so Target has to exist first for this test to see a
  // resolved link.
  ASSERT_TRUE(json::parse(call("write_memory", R"({"content":"Source.","title":"Source","links":["Target"]})")));
  auto target = json::parse(call("related", R"({"id":"Target"})"));
  ASSERT_TRUE(target);
  EXPECT_EQ((*target)["note"]["title"], "Target");
  // One stored link is seen from both ends: Target has nothing outgoing and one incoming, and
  // Source below has the reverse.
  EXPECT_TRUE((*target)["links_to"].empty());
  ASSERT_EQ((*target)["linked_from"].size(), 1u);
  EXPECT_EQ((*target)["linked_from"][0]["title"], "Source");
  auto source = json::parse(call("related", R"({"id":"memory/Source.md"})"));
  ASSERT_TRUE(source);
  ASSERT_EQ((*source)["links_to"].size(), 1u);
  EXPECT_TRUE((*source)["linked_from"].empty());
  std::vector<std::string> keys;
  for (const auto& [k, v] : source->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"note", "links_to", "linked_from"}));
}

}  // namespace
}  // namespace qv::server
