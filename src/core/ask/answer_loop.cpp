/*
 * Takes a question through alternating model turns and note tool calls until a reply comes without
 * calls. The message list grows as it goes: the model's text and calls are appended, then one
 * result per call, so the next turn sees them all. Notes touched on the way gather in a lit list
 * local to the answer, which finish uses for the sources and the last trace. A model that refuses
 * tools on the first turn is answered by a second path, which searches once and puts passages into
 * the prompt. When the sink returns false, either path ends with an empty outcome and the
 * conversation stays as it was.
 */
#include "core/ask/answer_loop.h"

#include <cmath>
#include <ctime>
#include <unordered_set>

#include "base/clock.h"
#include "base/unicode.h"
#include "core/ask/citations.h"
#include "core/index/text.h"
#include "core/note/note.h"

namespace qv::ask {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kSearchHits = 8;
// Three times kSearchHits, because several hits may fall in one note and search_notes keeps one
// per note.
constexpr std::uint64_t kSearchAsked = 24;
constexpr double kToolRelevance = 0.3;
// Higher than the tool's floor: fallback passages go straight into the prompt, and the model gets
// no chance to search again.
constexpr double kFallbackRelevance = 0.5;
constexpr std::size_t kSnippetChars = 300;
constexpr std::size_t kBodyChars = 4000;
constexpr std::size_t kFallbackPassages = 6;
constexpr std::size_t kPassageChars = 1500;
// The nth note found by a search is lit at 0.45 * 0.93^(n-1): 0.45, then 0.4185, down to about
// 0.27 for the eighth.
constexpr double kFoundStrength = 0.45;
constexpr double kFoundDecay = 0.93;

std::string curly(std::string_view text) { return "\u201c" + std::string(text) + "\u201d"; }

// The input schema shared by read_note and links. Its property name is the key run_tool passes to
// argument.
Json note_parameters() {
  return Json{{"type", "object"},
              {"properties", Json{{"note", Json{{"type", "string"}, {"description", "The note's title or path."}}}}},
              {"required", Json::array({"note"})}};
}

// Each earlier pair becomes a user message and an assistant message without tool calls, so the
// tool results behind old answers are not sent again.
std::vector<ChatMessage> history_messages(const Conversation& conversation) {
  std::vector<ChatMessage> messages;
  for (const auto& [question, answer] : conversation.history) {
    messages.emplace_back(message::User{question});
    messages.emplace_back(message::Assistant{answer, {}});
  }
  return messages;
}

// The argument of a call: the key's string value, else the first string value of the input
// object, else the input itself when it is a string; trimmed.
std::string argument(const Json& input, const char* key) {
  if (input.is_object()) {
    // A value under the key that isn't a string falls through to the scan: {"query": 5, "q":
    // "tea"} gives "tea".
    if (auto it = input.find(key); it != input.end() && it->is_string())
      return std::string(unicode::trim(it->get_ref<const std::string&>()));
    for (const auto& [k, v] : input.items())
      if (v.is_string()) return std::string(unicode::trim(v.get_ref<const std::string&>()));
    // No string at all gives an empty argument, which search answers by asking for a query.
    return {};
  }
  if (input.is_string()) return std::string(unicode::trim(input.get_ref<const std::string&>()));
  return {};
}

// Joins each run of white space into one space and drops it at both ends: "  a \n b " becomes "a
// b". A space is held back until the next visible character arrives, which is why trailing white
// space leaves nothing behind.
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = unicode::decode_at(text, i);
    // Dropped without touching pending_space, so one of these inside a word doesn't split it and
    // one between spaces doesn't double them.
    if (d.ch == U'\u0002' || d.ch == U'\u0003') {
      i += d.len;
      continue;
    }
    if (unicode::is_white_space(d.ch)) {
      pending_space = true;
    } else {
      if (pending_space && !out.empty()) out += ' ';
      pending_space = false;
      out.append(text.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

// An empty list is spelled out as "none", so the model reads a definite statement instead of a
// blank.
std::string titles(const std::vector<NoteSummary>& notes) {
  if (notes.empty()) return "none";
  std::string out;
  for (const auto& n : notes) {
    if (!out.empty()) out += "; ";
    out += n.title;
  }
  return out;
}

std::string links_text(const NoteView& view) {
  return "Links to: " + titles(view.outgoing) + "\nLinked from: " + titles(view.backlinks);
}

// The two audiences of a tool call: the step goes to the sink, the text goes back to the model as
// the call's result.
struct ToolRun {
  event::Step step;
  std::string text;
};

// Runs one tool call, lighting what it touches into this answer's lit list.
ToolRun run_tool(NotesSource& notes, const ToolCall& call, trace::LitList& lit) {
  if (call.name == "search") {
    const std::string query = argument(call.input, "query");
    ToolRun run{{"Searching " + curly(query)}, {}};
    if (query.empty()) {
      run.text = "Give a query to search for.";
      return run;
    }
    const auto hits = search_notes(notes, query, kToolRelevance);
    std::size_t found = 0;
    for (const auto& hit : hits) {
      auto note = notes.find_note(hit.note_id);
      // A hit whose note can't be looked up isn't lit and doesn't advance found, so the strengths
      // keep falling without a gap. The text below still lists it.
      if (!note || !*note) continue;
      trace::light(lit, **note, kFoundStrength * std::pow(kFoundDecay, static_cast<double>(found++)), false);
    }
    if (hits.empty()) {
      run.text = "No notes match. Try other words.";
      return run;
    }
    std::size_t number = 0;
    for (const auto& hit : hits) {
      // A missing status counts as in force. When this is false a status is therefore present, and
      // the dereference in the next statement has a value.
      const bool in_force = !hit.status || *hit.status == "valid" || *hit.status == "accepted";
      // One hit reads like "1. Trip (plans/trip.md) › Budget" with its snippet on the next line;
      // the heading is left out when it equals the title. White space is collapsed before
      // shortening so that line breaks don't use up the snippet's limit.
      run.text += std::to_string(++number) + ". " + hit.title + (in_force ? "" : " [" + *hit.status + "]") + " (" +
                  hit.path + ")" + (hit.heading_path != hit.title ? " \u203a " + hit.heading_path : "") + "\n   " +
                  index::shorten(collapse_white_space(hit.snippet), kSnippetChars) + "\n";
    }
    return run;
  }
  if (call.name == "read_note" || call.name == "links") {
    const std::string reference = argument(call.input, "note");
    auto view = notes.read_note(reference);
    // An unsuccessful read is reported to the model as a tool result, not as a failure of the
    // answer, so it can go on by searching. Nothing is lit.
    if (!view) {
      return {{"Looking for " + curly(reference)}, "There is no note called " + curly(reference) + ". Search for it."};
    }
    // Done before the two tools part, so following a note's links marks it as a hit just as
    // reading it does.
    trace::light_hit(lit, view->summary);
    const NoteSummary& note = view->summary;
    const StepNote named{note.path, note.title};
    if (call.name == "links") {
      return {{"Following links from " + note.title, named}, note.title + " (" + note.path + ")\n" + links_text(*view)};
    }
    std::string head = "# " + note.title + "\nPath: " + note.path;
    if (note.status) head += "\nStatus: " + *note.status;
    if (note.updated) head += "\nUpdated: " + *note.updated;
    if (!view->tags.empty()) {
      head += "\nTags: ";
      for (std::size_t i = 0; i < view->tags.size(); ++i) head += (i ? ", " : "") + view->tags[i];
    }
    // The limit applies to the body alone; the head and the link lists come on top of it. The
    // frontmatter is cut off first.
    const std::string body =
        index::shorten(unicode::trim(note::split_frontmatter(view->content).body), kBodyChars);
    return {{"Reading " + note.title, named}, head + "\n\n" + body + "\n\n" + links_text(*view)};
  }
  // An unknown name also becomes a result, so the loop continues and the model can pick an offered
  // tool.
  return {{"Tried " + curly(call.name)}, "There is no tool called " + curly(call.name) + "."};
}

}  // namespace

Conversation begin(std::vector<std::pair<std::string, std::string>> history, const std::vector<NoteSummary>& notes) {
  Conversation c;
  // Drops from the front: with 7 pairs, the first 2 go and the newest 5 stay.
  if (history.size() > kHistoryKept)
    history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(kHistoryKept));
  c.history = std::move(history);
  // These notes serve as citation targets. They are lit without the hit mark, and finish leaves
  // them out of the final trace unless this answer lights or cites them.
  for (const auto& note : notes) trace::light(c.lit, note, kFoundStrength, false);
  return c;
}

std::string system_prompt() {
  static constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
  // Read on each call, so the date is that of the question. One answer builds the text once and
  // uses it for all its turns.
  const std::time_t now = std::chrono::system_clock::to_time_t(core::now());
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return std::string(
             "You answer the user's questions from their own notes, a cortex of Markdown files. Use the tools to "
             "search the notes and read them: search again with other words when a search misses, and read a note "
             "before relying on more than its snippet. Answer only from what the notes say; never add facts from "
             "elsewhere. After each claim, cite the note it comes from by its exact title in double brackets, like "
             "[[Weekend plans]]. If the notes don't answer the question, say so in one sentence and don't guess. "
             "Don't describe your searching; write only the answer: short, plain prose, no headings. Write in the "
             "language of the question.") +
         " Today is " + kWeekdays[local.tm_wday] + " " + date + ".";
}

// The names must match the ones run_tool compares against; a tool offered here without a branch
// there would be answered with "There is no tool called".
std::vector<ToolSpec> tools() {
  return {
      ToolSpec{"search",
               "Search the user's notes by keywords and meaning. Returns the best matching notes, each with its "
               "title, path and a passage.",
               Json{{"type", "object"},
                    {"properties", Json{{"query", Json{{"type", "string"}, {"description", "Words to search for."}}}}},
                    {"required", Json::array({"query"})}}},
      ToolSpec{"read_note", "Read a whole note, with the titles of the notes it links to and that link to it.",
               note_parameters()},
      ToolSpec{"links", "The notes a note links to and the notes linking to it.", note_parameters()},
  };
}

std::vector<SearchHit> search_notes(NotesSource& notes, std::string_view query, double min_relevance) {
  SearchQuery q;
  q.query = std::string(query);
  q.k = kSearchAsked;
  q.include_history = false;
  q.min_relevance = min_relevance;
  q.expand = true;
  auto hits = notes.query(q);
  if (!hits) return {};
  std::vector<SearchHit> taken;
  std::unordered_set<std::string> seen;
  for (auto& hit : *hits) {
    if (taken.size() >= kSearchHits) break;
    // The first hit of a note wins and keeps its place: hits in notes A, A, B give the first A and
    // then B. The id is copied into seen before the hit is moved away.
    if (!seen.insert(hit.note_id).second) continue;
    taken.push_back(std::move(hit));
  }
  return taken;
}

Outcome answer(NotesSource& notes, AnswerModel& model, Conversation& conversation, std::string_view question_in,
               const EventSink& sink) {
  const std::string question(unicode::trim(question_in));
  const std::string system = system_prompt();
  const std::vector<ToolSpec> offered = tools();
  std::vector<ChatMessage> messages = history_messages(conversation);
  messages.emplace_back(message::User{question});
  trace::LitList lit;

  // Turns 1 to 5 offer tools and 6 to 8 don't. The loop needs no condition of its own, since turn
  // 8 returns whatever the reply is.
  for (int turn = 1;; ++turn) {
    bool streamed = false;
    bool stopped = false;
    const TextCallback on_text = [&](std::string_view piece) {
      streamed = true;
      const bool go_on = sink(event::Token{std::string(piece)});
      if (!go_on) stopped = true;
      return go_on;
    };
    std::span<const ToolSpec> tools_now = turn <= kToolTurns ? std::span<const ToolSpec>(offered) : std::span<const ToolSpec>();
    auto reply = model.turn(system, messages, tools_now, on_text);
    // Tested before the reply, so a stop by the sink ends quietly even if the model reports the
    // broken-off turn as an error.
    if (stopped) return std::nullopt;
    if (!reply) {
      if (reply.error().kind == TurnError::Kind::failed) return std::unexpected(reply.error().sentence);
      // On the first turn no tool has run and nothing is lit, so the fallback can start afresh. On
      // later turns the refusal ends the answer with an error.
      if (turn == 1) return answer_without_tools(notes, model, conversation, question, sink, system);
      return std::unexpected(std::string("the model can't use tools"));
    }
    if (reply->tool_calls.empty()) return finish(notes, conversation, question, reply->text, lit, sink);
    if (turn >= kMaxTurns) {
      // The model keeps asking for tools: what it wrote alongside is the answer, if anything.
      if (unicode::trim(reply->text).empty())
        return std::unexpected(std::string("the model kept searching and never answered"));
      return finish(notes, conversation, question, reply->text, lit, sink);
    }
    // Text streamed beside tool calls was not the answer, so the listener is told to drop it. It
    // still goes into the messages below.
    if (streamed && !sink(event::Discard{})) return std::nullopt;
    messages.emplace_back(message::Assistant{reply->text, reply->tool_calls});
    for (std::size_t i = 0; i < reply->tool_calls.size(); ++i) {
      const ToolCall& call = reply->tool_calls[i];
      // The result for the seventh and later calls. They are not run but still get an answer,
      // because chat models expect a result for every call in the assistant message before it.
      std::string text = "Too many tool calls at once; make fewer.";
      if (i < kCallsPerReply) {
        ToolRun run = run_tool(notes, call, lit);
        if (!sink(std::move(run.step))) return std::nullopt;
        text = std::move(run.text);
      }
      messages.emplace_back(message::ToolResult{call, std::move(text)});
    }
    // Sent once per reply, after its last call, and built from everything lit so far, not just
    // from this turn.
    if (!sink(event::Lit{trace::lit_event(lit, notes)})) return std::nullopt;
  }
}

// Uses the question as given, and finish stores it that way; answer has trimmed it beforehand.
Outcome answer_without_tools(NotesSource& notes, AnswerModel& model, Conversation& conversation,
                             std::string_view question, const EventSink& sink, const std::string& system) {
  if (!sink(event::Step{"Searching " + curly(question)})) return std::nullopt;
  const auto hits = search_notes(notes, question, kFallbackRelevance);
  trace::LitList lit;
  std::string notes_text;
  // The limit counts hits tried, so a hit without a passage isn't replaced by the seventh.
  for (std::size_t i = 0; i < hits.size() && i < kFallbackPassages; ++i) {
    auto passage = notes.passage(hits[i].note_id, hits[i].heading_path, kPassageChars);
    if (!passage || !*passage) continue;
    if (auto note = notes.find_note(hits[i].note_id); note && *note) trace::light_hit(lit, **note);
    notes_text += "\n## " + (*passage)->heading_path + "\n" + std::string(unicode::trim((*passage)->text)) + "\n";
  }
  if (!sink(event::Lit{trace::lit_event(lit, notes)})) return std::nullopt;

  std::vector<ChatMessage> messages = history_messages(conversation);
  // An empty search is stated outright, so the model knows that a search was made.
  messages.emplace_back(message::User{
      notes_text.empty() ? "(A search of the notes found nothing.)\n\nQuestion: " + std::string(question)
                         : "Notes:\n" + notes_text + "\nQuestion: " + std::string(question)});
  bool stopped = false;
  const TextCallback on_text = [&](std::string_view piece) {
    const bool go_on = sink(event::Token{std::string(piece)});
    if (!go_on) stopped = true;
    return go_on;
  };
  // A single turn with no tools offered: what it streams is the answer itself, so no discard is
  // needed.
  auto reply = model.turn(system, messages, {}, on_text);
  if (stopped) return std::nullopt;
  if (!reply) {
    if (reply.error().kind == TurnError::Kind::no_tools) return std::unexpected(std::string("the model can't answer"));
    return std::unexpected(reply.error().sentence);
  }
  return finish(notes, conversation, question, reply->text, lit, sink);
}

}  // namespace qv::ask
