// What the Ask bar hears while a question is answered: the answer events with their records (a
// cited note, an agent's session, one step of the trace) and their JSON forms on the answer
// channel. The answer loop makes step, lit, token, discard and sources; the caller adds the
// agent session and the closing done or error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::trace {

// One jump of an answer's spark over the note graph.
struct TraceStep {
  std::optional<std::string> from;  // none: the spark starts at the question itself
  std::string to;
  double strength = 0;  // the routing weight of `to`; 0 for a note only passed through
  bool via = false;     // `to` is on the route to a lit note but is not lit itself
  bool operator==(const TraceStep&) const = default;
};

}  // namespace qv::trace

namespace qv::ask {

// A note an answer cites, numbered in the answer from 1.
struct Source {
  std::uint64_t n = 0;
  std::string note_id;
  std::string path;
  std::string title;
  bool operator==(const Source&) const = default;
};

// The agent session an answer came from (Claude Code's), and how to continue it.
struct Session {
  std::string agent;
  std::string id;
  std::optional<std::string> resume;  // a command line for a terminal
  bool operator==(const Session&) const = default;
};

// The note a step reads or follows the links of. The label names it by its stored title; the page
// shows that title as the plain text people read, so the step carries the note beside its label.
struct StepNote {
  std::string path;
  std::string title;
  bool operator==(const StepNote&) const = default;
};

namespace event {
struct Step {
  std::string label;
  std::optional<StepNote> note;  // none: the step names no note (a search, another tool)
};
struct Lit {
  std::vector<trace::TraceStep> trace;  // the whole trace so far
};
struct Token {
  std::string text;
};
struct Discard {};
struct Sources {
  std::vector<Source> notes;
};
struct SessionOf {
  Session session;
};
struct Done {};
struct Error {
  std::string message;
};
}  // namespace event

using Event = std::variant<event::Step, event::Lit, event::Token, event::Discard, event::Sources, event::SessionOf,
                           event::Done, event::Error>;

// {"kind": ..., then the variant's fields}: a session event carries `agent`, `id` and `resume`
// beside `kind`; a strength that is not finite is written as null.
nlohmann::ordered_json to_json(const Event& e);
nlohmann::ordered_json to_json(const trace::TraceStep& s);
nlohmann::ordered_json to_json(const Source& s);
nlohmann::ordered_json to_json(const Session& s);
nlohmann::ordered_json to_json(const StepNote& n);

// A session as a caller hands it back: {"agent", "id", "resume"} (other members ignored, `resume`
// null or absent for none), or the list [agent, id, resume]. Errors say what is wrong
// ("missing field `id`").
std::expected<Session, std::string> read_session(const nlohmann::ordered_json& v);

}  // namespace qv::ask
