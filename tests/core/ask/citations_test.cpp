/*
 * Checks how [[...]] references in an answer become numbered sources, and how finishing an answer
 * sends the closing events and updates the conversation. A reference is looked up among the lit
 * notes, and notes that are not lit can still be found through the notes source. The remaining
 * tests fix text formats: the memory written from an answer, the JSON of each event and the two
 * forms a session can be read from.
 */
#include "core/ask/citations.h"

#include <gtest/gtest.h>

#include "core/ask/fakes.h"

namespace qv::ask {
namespace {

using testing::FakeNotes;
using testing::note;
using testing::RecordingSink;

const NoteSummary kPlans = note("P", "memory/weekend-plans.md", "Weekend plans");
const NoteSummary kBudget = note("B", "notes/budget.md", "Budget");
const NoteSummary kMoney = note("M", "notes/money.md", "Money");

// Joins number and title, as in "1 Budget", so that one comparison covers numbering, order and
// choice of note.
std::vector<std::string> titles(const std::vector<Source>& sources) {
  std::vector<std::string> out;
  for (const auto& s : sources) out.push_back(std::to_string(s.n) + " " + s.title);
  return out;
}

TEST(Citations, CiteNumbersEachNoteOnceInTheOrderFirstCited) {
  FakeNotes notes;
  trace::LitList lit;
  trace::light(lit, kPlans, 0.45, false);
  trace::light(lit, kBudget, 0.45, false);
  // The second reference differs in case and has a display text after the bar, yet it names the
  // same note. It takes no number, so Budget is 2 and not 3.
  auto sources = cite(notes, "See [[Weekend plans]] and [[weekend plans|the plans]] and [[Budget]].", lit);
  EXPECT_EQ(titles(sources), (std::vector<std::string>{"1 Weekend plans", "2 Budget"}));
  EXPECT_EQ(sources[0], (Source{1, "P", "memory/weekend-plans.md", "Weekend plans"}));
}

TEST(Citations, ResolveByTitleThenPath) {
  trace::LitList lit;
  trace::light(lit, kMoney, 0.45, false);
  trace::light(lit, kPlans, 0.45, false);
  const auto* by_path = resolve_citation(lit, "notes/money.md");
  ASSERT_TRUE(by_path);
  EXPECT_EQ(by_path->note.id, "M");
  // A path matches in full or by file name, with or without ".md", and in any case.
  for (const char* name : {"memory/weekend-plans.md", "weekend-plans", "Weekend-Plans.md"}) {
    SCOPED_TRACE(name);
    const auto* n = resolve_citation(lit, name);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->note.id, "P");
  }
  // A title that names one lit note beats a path that names another.
  trace::LitList tricky;
  // "Money" fits the first note by file name and the second by title. The second wins although it
  // was lit later, so titles must be tried over the whole list before any path is.
  trace::light(tricky, note("1", "money.md", "Other"), 0.45, false);
  trace::light(tricky, note("2", "x.md", "Money"), 0.45, false);
  EXPECT_EQ(resolve_citation(tricky, "Money")->note.id, "2");
  EXPECT_EQ(resolve_citation(tricky, "Nothing"), nullptr);
}

TEST(Citations, WhatIsNotACitationAndLookupsThroughTheNotes) {
  FakeNotes notes;
  notes.add(kBudget);
  trace::LitList lit;
  // An empty name, a bracket inside and a line break each rule a reference out. The last one is
  // well formed, but no note has that name; it is dropped without an error.
  EXPECT_TRUE(cite(notes, "[[]] and [[a]b]] and [[Bud\nget]] and [[Unknown]]", lit).empty());
  // A note that is not lit but exists is found through the notes.
  EXPECT_EQ(titles(cite(notes, "[[Budget#Rent]]", lit)), (std::vector<std::string>{"1 Budget"}));
}

TEST(Citations, FinishSendsSourcesAndTheFinalTraceAndCarriesTheConversation) {
  FakeNotes notes;
  for (const auto& n : {kPlans, kBudget, kMoney}) notes.add(n);
  Conversation conversation;
  // An earlier note joins the final trace only if this answer cites it again: Weekend plans does,
  // Money does not. Both stay in the conversation's list.
  trace::light(conversation.lit, kPlans, 0.45, false);  // cited earlier, cited again
  trace::light(conversation.lit, kMoney, 0.45, false);  // cited earlier only
  trace::LitList this_answer;
  trace::light(this_answer, kBudget, 0.45, false);
  // The history is already at its limit of five pairs, so adding q5 must push out q0.
  for (int i = 0; i < 5; ++i) conversation.history.emplace_back("q" + std::to_string(i), "a");
  RecordingSink rec;
  auto answer = finish(notes, conversation, "q5", "  From [[Weekend plans]] and [[Budget]].\n", this_answer, rec.sink());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->text, "From [[Weekend plans]] and [[Budget]].");
  EXPECT_EQ(rec.events,
            (std::vector<std::string>{
                R"({"kind":"sources","notes":[{"n":1,"note_id":"P","path":"memory/weekend-plans.md","title":"Weekend plans"},{"n":2,"note_id":"B","path":"notes/budget.md","title":"Budget"}]})",
                R"({"kind":"lit","trace":[{"from":null,"to":"P","strength":1.0,"via":false},{"from":null,"to":"B","strength":1.0,"via":false}]})"}));
  ASSERT_EQ(conversation.history.size(), 5u);
  EXPECT_EQ(conversation.history.front().first, "q1");
  EXPECT_EQ(conversation.history.back(), (std::pair<std::string, std::string>{"q5", answer->text}));
  // Weekend plans and Money from before, then Budget from this answer.
  ASSERT_EQ(conversation.lit.size(), 3u);
  EXPECT_EQ(conversation.lit[2].strength, 0.45);  // this answer's own strength, not the cited 1.0
}

// The sources event is accepted and the lit event refused. The history may change only after both
// went through, so a stopped answer leaves no pair behind.
TEST(Citations, AStoppedFinishLeavesTheConversation) {
  FakeNotes notes;
  Conversation conversation;
  RecordingSink rec;
  rec.refuse_from = 2;  // the lit event
  EXPECT_FALSE(finish(notes, conversation, "q", "no citations", {}, rec.sink()));
  EXPECT_EQ(rec.events, (std::vector<std::string>{R"({"kind":"sources","notes":[]})"}));
  EXPECT_TRUE(conversation.history.empty());
}

TEST(Citations, MemoryText) {
  struct Case {
    const char* name;
    std::vector<std::string> sources;
    std::optional<Session> session;
    const char* want;
  };
  // Question, answer and source titles are trimmed, and each optional part brings its own blank
  // line before it. The terminal block appears only if the session has a resume command.
  const Case cases[] = {
      {"bare", {}, std::nullopt, "Asked: Why?\n\nBecause.\n"},
      {"sources", {" Budget ", "Plans"}, std::nullopt, "Asked: Why?\n\nBecause.\n\nSources:\n- [[Budget]]\n- [[Plans]]\n"},
      {"session", {}, Session{"Claude Code", "abc", std::nullopt}, "Asked: Why?\n\nBecause.\n\nClaude Code session: `abc`\n"},
      {"resumable", {}, Session{"Claude Code", "abc", "claude --resume abc"},
       "Asked: Why?\n\nBecause.\n\nClaude Code session: `abc`\n\nResume it in a terminal:\n\n```\nclaude --resume abc\n```\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(memory_text("  Why? ", "\nBecause.\n", c.sources, c.session), c.want);
  }
}

TEST(Events, JsonForms) {
  using J = nlohmann::ordered_json;
  // Absent values are written as null and not left out, so a reader finds the same keys each time.
  EXPECT_EQ(to_json(Event{event::Discard{}}).dump(), R"({"kind":"discard"})");
  EXPECT_EQ(to_json(Event{event::Done{}}).dump(), R"({"kind":"done"})");
  EXPECT_EQ(to_json(Event{event::Step{"Searching \u201chouse\u201d"}}).dump(),
            "{\"kind\":\"step\",\"label\":\"Searching \u201chouse\u201d\",\"note\":null}");
  // The expected text contains a parenthesis followed by a quote, which would end a plain raw
  // string; the j delimiter prevents that.
  EXPECT_EQ(to_json(Event{event::Step{"Reading [x](y)", StepNote{"a/b.md", "[x](y)"}}}).dump(),
            R"j({"kind":"step","label":"Reading [x](y)","note":{"path":"a/b.md","title":"[x](y)"}})j");
  EXPECT_EQ(to_json(Event{event::SessionOf{Session{"Claude Code", "x", std::nullopt}}}).dump(),
            R"({"kind":"session","agent":"Claude Code","id":"x","resume":null})");
  EXPECT_EQ(to_json(Event{event::Error{"no"}}).dump(), R"({"kind":"error","message":"no"})");
  // JSON has no NaN, so such a strength is written as null.
  EXPECT_EQ(to_json(trace::TraceStep{std::nullopt, "A", std::nan(""), false}).dump(),
            R"({"from":null,"to":"A","strength":null,"via":false})");

  // The object form may leave out resume, while the list form goes by position and needs all three
  // entries.
  EXPECT_EQ(read_session(J::parse(R"({"agent":"Claude Code","id":"x"})")), (Session{"Claude Code", "x", std::nullopt}));
  EXPECT_EQ(read_session(J::parse(R"(["Claude Code","x","claude --resume x"])")),
            (Session{"Claude Code", "x", "claude --resume x"}));
  EXPECT_EQ(read_session(J::parse(R"(["Claude Code","x"])")).error(), "a session list holds agent, id and resume");
  EXPECT_EQ(read_session(J::parse(R"({"agent":"Claude Code"})")).error(), "missing field `id`");
}

}  // namespace
}  // namespace qv::ask
