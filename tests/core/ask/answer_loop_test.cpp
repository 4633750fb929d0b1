/*
 * Runs answer() against in-memory notes and a scripted model, then checks the events the sink got,
 * the messages each model turn was given and the returned outcome. A World joins these parts: a
 * test sets hits and script, calls run(), then reads the recordings. Tool results reach the model
 * as messages of the following turn, so checks on tool texts look at turn 1. An outcome takes
 * three shapes: an answer, an empty optional after the sink refused an event, or an error text.
 */
#include "core/ask/answer_loop.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/ask/fakes.h"

namespace qv::ask {
namespace {

using testing::call;
using testing::FakeNotes;
using testing::hit_of;
using testing::note;
using testing::RecordingSink;
using testing::ScriptedModel;
using testing::ScriptedTurn;
using J = nlohmann::ordered_json;

const NoteSummary kHouse = note("H", "memory/house.md", "House");
const NoteSummary kGarden = note("G", "notes/garden.md", "Garden");

// Holds everything one run touches. A test can seed the conversation before run(), and a second
// run() would go on with the same conversation and what is left of the script. The atomic inside
// RecordingSink means a World can't be copied.
struct World {
  FakeNotes notes;
  ScriptedModel model;
  RecordingSink rec;
  Conversation conversation;
  World() {
    notes.add(kHouse, "---\ntitle: House\n---\n\nThe roof is new.\n");
    notes.add(kGarden);
    notes.edges = {{"H", "G"}};
    // The first snippet has control characters around the match and uneven white space; the model
    // must see it as "the roof is new".
    notes.hits["house"] = {hit_of(kHouse, "the \x02roof\x03   is\n new"), hit_of(kGarden)};
  }
  // The default question has a blank at each end, which the loop trims. Hits for the question
  // itself must therefore be stored under the trimmed text.
  Outcome run(std::string_view question = " Is the roof new? ") {
    return answer(notes, model, conversation, question, rec.sink());
  }
  // Returns the result text at position i of the messages given to a turn. In a new conversation
  // the results of the first turn start at index 2, after the question and the reply. A wrong
  // position or message type throws.
  const std::string& tool_text(std::size_t turn, std::size_t i) const {
    return std::get<message::ToolResult>(model.seen.at(turn).at(i)).content;
  }
};

// The first reply streams its text before its tool call is returned, so the sink gets two tokens
// and then a discard. The first trace goes by rank: House 0.45, Garden 0.45 × 0.93 = 0.4185. The
// last one goes by citation: House is cited and gets 1.0, Garden is not and falls to 0.08.
TEST(AnswerLoop, TwoTurnAnswerSendsTheseEventsInOrder) {
  World w;
  w.model.script = {ScriptedTurn{{"Let me ", "look."}, {call("search", J{{"query", "house"}})}},
                    ScriptedTurn{{"Yes, ", "see [[House]]."}, {}}};
  auto outcome = w.run();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ((*outcome)->text, "Yes, see [[House]].");
  // Whole JSON strings are compared, so key order and number printing count too.
  EXPECT_EQ(w.rec.events,
            (std::vector<std::string>{
                R"({"kind":"token","text":"Let me "})", R"({"kind":"token","text":"look."})", R"({"kind":"discard"})",
                "{\"kind\":\"step\",\"label\":\"Searching \u201chouse\u201d\",\"note\":null}",
                R"({"kind":"lit","trace":[{"from":null,"to":"H","strength":0.45,"via":false},{"from":"H","to":"G","strength":0.41850000000000004,"via":false}]})",
                R"({"kind":"token","text":"Yes, "})", R"({"kind":"token","text":"see [[House]]."})",
                R"({"kind":"sources","notes":[{"n":1,"note_id":"H","path":"memory/house.md","title":"House"}]})",
                R"({"kind":"lit","trace":[{"from":null,"to":"H","strength":1.0,"via":false},{"from":"H","to":"G","strength":0.08,"via":false}]})"}));
  // The second turn sees the question, the reply with its call, and the search's listing.
  ASSERT_EQ(w.model.seen.size(), 2u);
  ASSERT_EQ(w.model.seen[1].size(), 3u);
  EXPECT_EQ(std::get<message::User>(w.model.seen[1][0]).text, "Is the roof new?");
  EXPECT_EQ(std::get<message::Assistant>(w.model.seen[1][1]).text, "Let me look.");
  // No heading is listed here because hit_of() sets it to the title; ToolTexts covers a heading
  // that differs.
  EXPECT_EQ(w.tool_text(1, 2),
            "1. House (memory/house.md)\n   the roof is new\n2. Garden (notes/garden.md)\n   a passage\n");
  EXPECT_EQ(w.notes.queries.at(0).k, 24u);
  // A search the model asks for uses 0.3; the one made for a model without tools uses the stricter
  // 0.5.
  EXPECT_EQ(w.notes.queries.at(0).min_relevance, 0.3);
  EXPECT_TRUE(w.notes.queries.at(0).expand);
}

TEST(AnswerLoop, AnAnswerWithoutToolsEndsAtOnce) {
  World w;
  w.conversation = begin({{"q1", "a1"}}, {});
  w.model.script = {ScriptedTurn{{"No idea."}, {}}};
  ASSERT_TRUE(w.run());
  // With no citation, the sources and lit events are still sent. No discard appears, since the
  // text came without a tool call.
  EXPECT_EQ(w.rec.kinds(), (std::vector<std::string>{"token", "sources", "lit"}));
  ASSERT_EQ(w.model.seen[0].size(), 3u);  // the earlier pair, then the question
  EXPECT_EQ(std::get<message::Assistant>(w.model.seen[0][1]).text, "a1");
}

TEST(AnswerLoop, ToolTexts) {
  World w;
  // This reference points into the notes vector, so adding another note while it is in use could
  // leave it dangling.
  auto& deprecated = w.notes.add(note("D", "decisions/old.md", "Old way"));
  deprecated.summary.status = "deprecated";
  deprecated.summary.updated = "2026-01-02";
  deprecated.tags = {"a", "b"};
  deprecated.outgoing = {kHouse, kGarden};
  // Longer than read_note passes on, so the text must end in an ellipsis before the links.
  deprecated.content = std::string(5000, 'x');
  auto old_hit = hit_of(deprecated.summary, "s", "Old way › Why");
  old_hit.status = "deprecated";
  w.notes.hits["old"] = {old_hit};
  // Six calls are the most that run in one turn. A string under an unexpected key ("n": "House")
  // and a bare string ("Nowhere") still count as the argument; a number or a blank string does
  // not, which leaves the second search without a query.
  w.model.script = {
      ScriptedTurn{{}, {call("search", J{{"query", "old"}}), call("search", J{{"q", 3}, {"other", "  "}}),
                        call("read_note", J{{"note", "Old way"}}), call("links", J{{"x", 1}, {"n", "House"}}),
                        call("read_note", "Nowhere"), call("fly", J::object())}},
      ScriptedTurn{{"Done."}, {}}};
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.tool_text(1, 2), "1. Old way [deprecated] (decisions/old.md) \u203a Old way › Why\n   s\n");
  EXPECT_EQ(w.tool_text(1, 3), "Give a query to search for.");
  const std::string& read = w.tool_text(1, 4);
  EXPECT_TRUE(read.starts_with("# Old way\nPath: decisions/old.md\nStatus: deprecated\nUpdated: 2026-01-02\nTags: a, b\n\n"))
      << read;
  EXPECT_TRUE(read.ends_with("\u2026\n\nLinks to: House; Garden\nLinked from: none")) << read;
  // The fake's graph has an edge from House to Garden, yet none is listed: the text follows the
  // lists in the note's own view, not the graph.
  EXPECT_EQ(w.tool_text(1, 5), "House (memory/house.md)\nLinks to: none\nLinked from: none");
  EXPECT_EQ(w.tool_text(1, 6), "There is no note called \u201cNowhere\u201d. Search for it.");
  EXPECT_EQ(w.tool_text(1, 7), "There is no tool called \u201cfly\u201d.");
  // Each step's label, and the note it names (for the page to show by the title's plain text).
  std::vector<std::pair<std::string, std::string>> steps;
  // The note is dumped back to text, so a step that names no note compares as the string "null".
  for (const auto& e : w.rec.events)
    if (e.find("\"step\"") != std::string::npos)
      steps.emplace_back(J::parse(e)["label"].get<std::string>(), J::parse(e)["note"].dump());
  EXPECT_EQ(steps, (std::vector<std::pair<std::string, std::string>>{
                       {"Searching \u201cold\u201d", "null"},
                       {"Searching \u201c\u201d", "null"},
                       {"Reading Old way", R"({"path":"decisions/old.md","title":"Old way"})"},
                       {"Following links from House", R"({"path":"memory/house.md","title":"House"})"},
                       {"Looking for \u201cNowhere\u201d", "null"},
                       {"Tried \u201cfly\u201d", "null"}}));
}

// Every call gets a result message, in call order: indices 2 to 7 hold the six that ran, 8 and 9
// the refusals. Turns six and seven are offered no tools, but a call made in turn six still runs.
TEST(AnswerLoop, EightCallsRunSixAndToolsStopAfterTurnFive) {
  World w;
  std::vector<ToolCall> eight(8, call("search", J{{"query", "house"}}));
  w.model.script = {ScriptedTurn{{}, eight}};
  for (int i = 0; i < 5; ++i) w.model.script.push_back(ScriptedTurn{{}, {call("search", J{{"query", "x"}})}});
  w.model.script.push_back(ScriptedTurn{{"Here."}, {}});
  ASSERT_TRUE(w.run());
  EXPECT_EQ(w.model.tools_offered, (std::vector<std::size_t>{3, 3, 3, 3, 3, 0, 0}));
  const auto& second = w.model.seen[1];
  ASSERT_EQ(second.size(), 10u);  // question, reply, 8 results
  EXPECT_EQ(std::get<message::ToolResult>(second[9]).content, "Too many tool calls at once; make fewer.");
  EXPECT_EQ(std::get<message::ToolResult>(second[8]).content, "Too many tool calls at once; make fewer.");
  std::size_t step_events = 0;
  for (const auto& k : w.rec.kinds()) step_events += k == "step";
  // Six steps from the first turn and one from each of the next five; a refused call sends no
  // step.
  EXPECT_EQ(step_events, 6u + 5u);
}

TEST(AnswerLoop, AModelThatNeverStopsCallingToolsIsCut) {
  for (const bool with_text : {false, true}) {
    SCOPED_TRACE(with_text);
    World w;
    // The script must be longer than kMaxTurns, or it would run out and end the run with a
    // different error.
    for (int i = 0; i < 20; ++i)
      w.model.script.push_back(ScriptedTurn{{with_text ? "Partial answer." : ""}, {call("search", J{{"query", "x"}})}});
    auto outcome = w.run();
    EXPECT_EQ(w.model.seen.size(), static_cast<std::size_t>(kMaxTurns));
    if (with_text) {
      ASSERT_TRUE(outcome && *outcome);
      EXPECT_EQ((*outcome)->text, "Partial answer.");
    } else {
      EXPECT_EQ(outcome, Outcome(std::unexpected(std::string("the model kept searching and never answered"))));
    }
  }
}

TEST(AnswerLoop, ModelWithoutTools) {
  World w;
  // The fake matches the query text exactly. Only House has a passage, so Garden is left out of
  // the prompt although it was a hit.
  w.notes.hits["Is the roof new?"] = {hit_of(kHouse, "s", "House › Roof"), hit_of(kGarden)};
  w.notes.passages["H"] = index::Passage{"H", "memory/house.md", "House", "House › Roof", "  The roof is new. "};
  // After no_tools on the first turn, the loop searches for the question itself and asks again
  // without tools. The call in this second reply is ignored and its text is the answer.
  w.model.script = {ScriptedTurn{{}, {}, TurnError::no_tools()}, ScriptedTurn{{"It is [[House]]."}, {call("x", 1)}}};
  auto outcome = w.run();
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(w.rec.kinds(), (std::vector<std::string>{"step", "lit", "token", "sources", "lit"}));
  EXPECT_EQ(w.notes.queries.back().min_relevance, 0.5);
  EXPECT_EQ(w.model.tools_offered.back(), 0u);
  EXPECT_EQ(std::get<message::User>(w.model.seen.back().back()).text,
            "Notes:\n\n## House › Roof\nThe roof is new.\n\nQuestion: Is the roof new?");

  // An empty search still leads to a second turn, whose prompt says nothing was found. Another
  // no_tools there is final.
  World none;
  none.model.script = {ScriptedTurn{{}, {}, TurnError::no_tools()}, ScriptedTurn{{}, {}, TurnError::no_tools()}};
  EXPECT_EQ(none.run(), Outcome(std::unexpected(std::string("the model can't answer"))));
  EXPECT_EQ(std::get<message::User>(none.model.seen.back().back()).text,
            "(A search of the notes found nothing.)\n\nQuestion: Is the roof new?");

  // The fallback is open to the first turn only: once a tool has been used, no_tools ends the run.
  World later;
  later.model.script = {ScriptedTurn{{}, {call("search", J{{"query", "house"}})}},
                        ScriptedTurn{{}, {}, TurnError::no_tools()}};
  EXPECT_EQ(later.run(), Outcome(std::unexpected(std::string("the model can't use tools"))));

  World failed;
  failed.model.script = {ScriptedTurn{{}, {}, TurnError::failed("Ollama: boom")}};
  EXPECT_EQ(failed.run(), Outcome(std::unexpected(std::string("Ollama: boom"))));
}

// A refusal is not an error, so the outcome is a success holding an empty optional. Event 3 is the
// first token of the second turn, which is why that case counts two turns.
TEST(AnswerLoop, ARefusingSinkStopsAtOnce) {
  struct Case {
    const char* name;
    std::size_t refuse_from;
    std::size_t turns;  // model turns made
  };
  // Events: discard(1) is not sent without text; step(1), lit(2), token(3).
  const Case cases[] = {{"first step", 1, 1}, {"lit after the tools", 2, 1}, {"a token", 3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.rec.refuse_from = c.refuse_from;
    w.model.script = {ScriptedTurn{{}, {call("search", J{{"query", "house"}})}}, ScriptedTurn{{"a", "b"}, {}}};
    EXPECT_EQ(w.run(), Outcome(std::nullopt));
    EXPECT_EQ(w.model.seen.size(), c.turns);
  }
}

TEST(AnswerLoop, SystemPromptEndsWithTheLocalDate) {
  // Noon keeps the local date on Monday in zones from UTC-12 to just below UTC+12; at midnight
  // UTC, zones behind UTC would still have Sunday.
  testing_hooks::ScopedClock clock(1772409600 + 12 * 3600);  // 2026-03-02 12:00 UTC, a Monday
  const std::string prompt = system_prompt();
  EXPECT_TRUE(prompt.starts_with("You answer the user's questions from their own notes"));
  EXPECT_TRUE(prompt.ends_with("Write in the language of the question. Today is Monday 2026-03-02.")) << prompt;
  EXPECT_EQ(J(tools()[0].parameters).dump(),
            R"({"type":"object","properties":{"query":{"type":"string","description":"Words to search for."}},"required":["query"]})");
}

// Of q0 to q7 the last five stay, so q3 becomes the oldest.
TEST(AnswerLoop, BeginKeepsFivePairsAndLightsEarlierNotes) {
  std::vector<std::pair<std::string, std::string>> eight;
  for (int i = 0; i < 8; ++i) eight.emplace_back("q" + std::to_string(i), "a");
  auto c = begin(eight, {kHouse, kGarden});
  ASSERT_EQ(c.history.size(), 5u);
  EXPECT_EQ(c.history.front().first, "q3");
  ASSERT_EQ(c.lit.size(), 2u);
  EXPECT_EQ(c.lit[1].strength, 0.45);
  EXPECT_FALSE(c.lit[1].hit);
}

}  // namespace
}  // namespace qv::ask
