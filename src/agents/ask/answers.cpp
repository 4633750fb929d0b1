/*
 * Answers one chat question through whichever back end is chosen, and reads the JSON records a
 * chat sends back. The function answer visits the back end: search alone sends its sources itself,
 * Claude Code runs through its own path, and the two model back ends share a conversation rebuilt
 * from the history. Each path returns an outcome that is an error, an answer or nothing, and
 * answer alone turns that into the closing event. The current callback is asked during the work
 * and once more before that event.
 */
#include "agents/ask/answers.h"

#include <cmath>
#include <unordered_set>

#include "agents/ask/ollama.h"
#include "base/unicode.h"
#include "core/ask/answer_loop.h"

namespace qv::answers {
namespace {

// More hits are asked for than sources are kept because several hits can belong to one note. Of 40
// hits, at most 8 distinct notes remain.
constexpr std::uint64_t kSearchAsked = 40;
constexpr double kSearchRelevance = 0.5;
constexpr std::size_t kSources = 8;
constexpr std::size_t kTitleChars = 80;

// One element that isn't a string refuses the whole list, and so does null. A client with no
// sources sends an empty list or, in both forms of a turn, leaves the field out.
std::expected<std::vector<std::string>, std::string> sources_of(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(std::string("`sources` isn't a list of strings"));
  std::vector<std::string> out;
  for (const auto& s : v) {
    if (!s.is_string()) return std::unexpected(std::string("`sources` isn't a list of strings"));
    out.push_back(s.get<std::string>());
  }
  return out;
}

// Picks what Claude Code is told. Without a session the question goes alone; with a resume value
// that isn't a session id, the history is written into the prompt; otherwise the session is
// resumed and should know the chat already.
ask::Outcome claude_code_answer(const claude_code::Config& config, ask::NotesSource& notes, const Question& q,
                                const ask::EventSink& sink, const std::function<bool()>& current) {
  const claude_code::RunOptions options{[&] { return !current(); }};
  auto outcome = [&](std::string_view prompt, const std::optional<std::string>& resume) -> ask::Outcome {
    auto run = claude_code::run(config, notes, prompt, resume, sink, options);
    if (!run) return std::unexpected(run.error().sentence());
    // An empty run is neither an answer nor an error. It is passed on as an empty outcome, for
    // which no closing event is sent.
    if (!*run) return std::nullopt;
    return ask::Answer{std::move((*run)->text), std::move((*run)->sources)};
  };
  if (!q.resume) return outcome(q.text, std::nullopt);
  if (!claude_code::is_session_id(*q.resume)) return outcome(history_prompt(q.history, q.text), std::nullopt);
  // A forgotten session is recognised by the text of the error, so the match depends on that
  // wording. Any other failure is returned as it is, without a second run.
  auto first = outcome(q.text, q.resume);
  // Claude Code has forgotten the session: start afresh, telling it the chat so far.
  if (!first && first.error().find("No conversation found") != std::string::npos)
    return outcome(history_prompt(q.history, q.text), std::nullopt);
  return first;
}

}  // namespace

std::expected<HistoryTurn, std::string> read_history_turn(const json::Value& v) {
  HistoryTurn turn;
  if (v.is_array()) {
    // Both lengths are valid: two elements leave the sources empty, and a third must be a list of
    // strings.
    if (v.size() < 2 || v.size() > 3) return std::unexpected(std::string("a turn list holds question, answer and sources"));
    if (!v[0].is_string() || !v[1].is_string())
      return std::unexpected(std::string("a turn's question and answer are strings"));
    turn.question = v[0].get<std::string>();
    turn.answer = v[1].get<std::string>();
    if (v.size() == 3) {
      auto sources = sources_of(v[2]);
      if (!sources) return std::unexpected(sources.error());
      turn.sources = std::move(*sources);
    }
    return turn;
  }
  if (!v.is_object()) return std::unexpected(std::string("a turn is an object or a list"));
  // The keys are checked in this order, so an object lacking both is reported as missing
  // `question`.
  for (const char* key : {"question", "answer"}) {
    auto it = v.find(key);
    if (it == v.end()) return std::unexpected(std::string("missing field `") + key + "`");
    if (!it->is_string()) return std::unexpected(std::string("`") + key + "` isn't a string");
    (std::string_view(key) == "question" ? turn.question : turn.answer) = it->get<std::string>();
  }
  if (auto it = v.find("sources"); it != v.end()) {
    auto sources = sources_of(*it);
    if (!sources) return std::unexpected(sources.error());
    turn.sources = std::move(*sources);
  }
  return turn;
}

// The list form must hold all three elements, with null standing for no session to resume. The
// object form may also leave `resume` out.
std::expected<ask::Session, std::string> read_session(const json::Value& v) {
  auto resume_of = [](const json::Value& r) -> std::expected<std::optional<std::string>, std::string> {
    // This is a success holding an empty optional, not an error.
    if (r.is_null()) return std::nullopt;
    if (!r.is_string()) return std::unexpected(std::string("`resume` isn't a string or null"));
    return r.get<std::string>();
  };
  ask::Session session;
  if (v.is_array()) {
    if (v.size() != 3) return std::unexpected(std::string("a session list holds agent, id and resume"));
    if (!v[0].is_string() || !v[1].is_string())
      return std::unexpected(std::string("a session's agent and id are strings"));
    session.agent = v[0].get<std::string>();
    session.id = v[1].get<std::string>();
    auto resume = resume_of(v[2]);
    if (!resume) return std::unexpected(resume.error());
    session.resume = std::move(*resume);
    return session;
  }
  if (!v.is_object()) return std::unexpected(std::string("a session is an object or a list"));
  for (const char* key : {"agent", "id"}) {
    auto it = v.find(key);
    if (it == v.end()) return std::unexpected(std::string("missing field `") + key + "`");
    if (!it->is_string()) return std::unexpected(std::string("`") + key + "` isn't a string");
    (std::string_view(key) == "agent" ? session.agent : session.id) = it->get<std::string>();
  }
  if (auto it = v.find("resume"); it != v.end()) {
    auto resume = resume_of(*it);
    if (!resume) return std::unexpected(resume.error());
    session.resume = std::move(*resume);
  }
  return session;
}

ask::Outcome search_only(ask::NotesSource& notes, std::string_view question, const ask::EventSink& sink) {
  SearchQuery query;
  query.query = std::string(question);
  query.k = kSearchAsked;
  query.min_relevance = kSearchRelevance;
  query.expand = true;
  auto hits = notes.query(query);
  // A failed search is said as such: "nothing in your memory" would be untrue.
  if (!hits) return std::unexpected("couldn't search the notes: " + hits.error().message());
  std::vector<ask::Source> sources;
  std::unordered_set<std::string> taken;
  for (const auto& hit : *hits) {
    if (sources.size() >= kSources) break;
    // Only the first hit of a note counts, so sources keep the order of the hits. Hits from notes
    // A, A, B give A as number 1 and B as number 2.
    if (!taken.insert(hit.note_id).second) continue;
    sources.push_back(ask::Source{sources.size() + 1, hit.note_id, hit.path, hit.title});
  }
  trace::LitList lit;
  std::size_t found = 0;
  for (const auto& source : sources) {
    auto note = notes.find_note(source.note_id);
    // A note that can't be looked up is not lit but stays among the sources. It doesn't advance
    // the count either, so the brightness steps have no gap.
    if (!note || !*note) continue;
    // Each further note is lit a little less: 0.45, then 0.4185, then about 0.389.
    trace::light(lit, **note, 0.45 * std::pow(0.93, static_cast<double>(found++)), false);
  }
  auto routes = trace::lit_event(lit, notes, std::span<const ask::Source>(sources));
  // A false return from the sink means the listener wants no more, so the lit event is sent only
  // after the sources were accepted.
  if (sink(ask::event::Sources{sources})) sink(ask::event::Lit{std::move(routes)});
  // The text is empty because no model wrote one. The outcome still holds an answer, so the done
  // event follows.
  return ask::Answer{{}, std::move(sources)};
}

// Cited notes that can no longer be found are left out, while the question and answer of their
// turn are kept.
ask::Conversation begin_from_history(ask::NotesSource& notes, const std::vector<HistoryTurn>& history) {
  std::vector<NoteSummary> cited;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& turn : history) {
    for (const auto& id : turn.sources)
      if (auto note = notes.find_note(id); note && *note) cited.push_back(std::move(**note));
    pairs.emplace_back(turn.question, turn.answer);
  }
  return ask::begin(std::move(pairs), cited);
}

// A single turn gives the heading, "Q: " and "A: " lines with trimmed text, a blank line, and then
// "Now: " with the new question.
std::string history_prompt(const std::vector<HistoryTurn>& history, std::string_view question) {
  std::string out = "Earlier in this chat:\n\n";
  for (const auto& turn : history) {
    out += "Q: ";
    out += unicode::trim(turn.question);
    out += "\nA: ";
    out += unicode::trim(turn.answer);
    out += "\n\n";
  }
  out += "Now: ";
  out += unicode::trim(question);
  return out;
}

std::string memory_title(std::string_view question) {
  std::string_view title = unicode::trim(question);
  while (title.ends_with('?')) title.remove_suffix(1);
  // The cut counts decoded characters but moves in bytes, so a multibyte character isn't split.
  // For a hundred "é" of two bytes each, the loop stops after 80 characters at byte 160.
  std::size_t at = 0, chars = 0;
  while (at < title.size() && chars < kTitleChars) {
    at += unicode::decode_at(title, at).len;
    ++chars;
  }
  return std::string(title.substr(0, at));
}

void answer(const Backend& backend, ask::NotesSource& notes, const Question& question, const ask::EventSink& sink,
            const std::function<bool()>& current) {
  // The model back ends want to know when to stop, which is the opposite of current. The lambda
  // refers to the caller's callback, which lives until this function returns.
  const std::function<bool()> stale = [&] { return !current(); };
  ask::Outcome outcome = std::visit(
      [&](const auto& b) -> ask::Outcome {
        using B = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<B, SearchOnly>) {
          return search_only(notes, question.text, sink);
        } else if constexpr (std::is_same_v<B, ClaudeCodeBackend>) {
          return claude_code_answer(b.config, notes, question, sink, current);
        } else {
          // Only the two model back ends need this conversation. The inner branch then differs
          // just in the model object given to the same answer loop.
          ask::Conversation conversation = begin_from_history(notes, question.history);
          if constexpr (std::is_same_v<B, OllamaBackend>) {
            ollama::Model model(b.url, b.model, ollama::Options{stale});
            return ask::answer(notes, model, conversation, question.text, sink);
          } else {
            anthropic::Model model(b.credentials, b.model, anthropic::Service{b.base, stale});
            return ask::answer(notes, model, conversation, question.text, sink);
          }
        }
      },
      backend);
  // Checked again because the answer may have gone stale while the back end worked. In that case
  // even an error is kept quiet.
  if (!current()) return;
  if (!outcome) sink(ask::event::Error{outcome.error()});
  else if (*outcome) sink(ask::event::Done{});
}

}  // namespace qv::answers
