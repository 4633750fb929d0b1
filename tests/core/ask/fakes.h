// Stand-ins for the answer loop's doors: notes kept in memory, a model that plays a script, and
// a sink that keeps every event as its JSON text.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/ask/interfaces.h"

namespace qv::testing {

// Sets only these three fields; the rest keep their defaults, and a test that needs a status or
// date sets it afterwards.
inline NoteSummary note(std::string id, std::string path, std::string title) {
  NoteSummary n;
  n.id = std::move(id);
  n.path = std::move(path);
  n.title = std::move(title);
  return n;
}

// Without a heading the title is used, which the search listing treats as no heading at all.
inline SearchHit hit_of(const NoteSummary& n, std::string snippet = "a passage", std::string heading = {}) {
  SearchHit h;
  h.note_id = n.id;
  h.path = n.path;
  h.title = n.title;
  h.heading_path = heading.empty() ? n.title : std::move(heading);
  h.snippet = std::move(snippet);
  return h;
}

// Answers from public fields that a test fills in directly. The edges feed only graph(); they do
// not change the links in a view, so a test that needs both must set both.
class FakeNotes : public ask::NotesSource {
 public:
  std::vector<NoteView> views;                          // found by id, path, path without ".md" or title
  // The key must equal the query exactly, case included. A text with no entry gives an empty list,
  // not an error.
  std::map<std::string, std::vector<SearchHit>> hits;   // by query text
  std::vector<GraphEdge> edges;
  std::map<std::string, index::Passage> passages;       // by note id
  bool fail_search = false, fail_graph = false;
  std::vector<SearchQuery> queries;  // every query asked

  // The returned reference lets a test fill in more fields, but it holds only until the next
  // add(), which may move the vector's elements.
  NoteView& add(const NoteSummary& n, std::string content = {}) {
    NoteView v;
    v.summary = n;
    v.content = std::move(content);
    views.push_back(std::move(v));
    return views.back();
  }

  Result<std::vector<SearchHit>> query(const SearchQuery& q) override {
    queries.push_back(q);
    // Checked after the query was recorded, so a failed search still shows up in queries.
    if (fail_search) return fail(CoreError::remote("couldn't reach Quillvane's engine: no host"));
    auto it = hits.find(q.query);
    return it == hits.end() ? std::vector<SearchHit>{} : it->second;
  }
  Result<Graph> graph() override {
    if (fail_graph) return fail(CoreError::remote("no graph"));
    Graph g;
    // Nodes come from the views, but edges are passed on as they are and may name ids that have no
    // view.
    for (const auto& v : views) g.nodes.push_back(GraphNode{v.summary.id, v.summary.title, v.summary.path});
    g.edges = edges;
    return g;
  }
  // A missing note is a success with an empty optional here, while read_note() reports the same
  // case as a not_found error.
  Result<std::optional<NoteSummary>> find_note(std::string_view ref) override {
    if (const auto* v = lookup(ref)) return std::optional<NoteSummary>(v->summary);
    return std::optional<NoteSummary>();
  }
  Result<NoteView> read_note(std::string_view ref) override {
    if (const auto* v = lookup(ref)) return *v;
    return fail(CoreError::not_found(std::string(ref)));
  }
  // Only the id counts; the other two arguments are ignored.
  Result<std::optional<index::Passage>> passage(std::string_view id, std::string_view, std::size_t) override {
    auto it = passages.find(std::string(id));
    if (it == passages.end()) return std::optional<index::Passage>();
    return std::optional<index::Passage>(it->second);
  }

 private:
  // The first match in the order added wins, and case matters. The pointer goes into views and is
  // valid only while that vector is unchanged.
  const NoteView* lookup(std::string_view ref) const {
    for (const auto& v : views) {
      const auto& s = v.summary;
      // The ends_with test comes first, so the path has at least three characters and size() - 3
      // can't wrap around.
      if (s.id == ref || s.path == ref || s.title == ref ||
          (s.path.ends_with(".md") && std::string_view(s.path).substr(0, s.path.size() - 3) == ref))
        return &v;
    }
    return nullptr;
  }
};

// One scripted reply: its text pieces, its tool calls, or an error.
struct ScriptedTurn {
  std::vector<std::string> pieces;
  std::vector<ask::ToolCall> calls;
  // Takes precedence: when set, the turn streams none of its pieces and returns no calls.
  std::optional<ask::TurnError> error;
};

// Uses up one script entry per turn and records what the turn was given before doing anything
// else, so failed turns are recorded too.
class ScriptedModel : public ask::AnswerModel {
 public:
  std::deque<ScriptedTurn> script;
  std::vector<std::size_t> tools_offered;             // per turn
  std::vector<std::vector<ask::ChatMessage>> seen;    // the messages of each turn

  std::expected<ask::ModelReply, ask::TurnError> turn(std::string_view, std::span<const ask::ChatMessage> messages,
                                                      std::span<const ask::ToolSpec> tools,
                                                      const ask::TextCallback& on_text) override {
    tools_offered.push_back(tools.size());
    // Copied because a span only refers to the caller's messages, and tests read them after the
    // run.
    seen.emplace_back(messages.begin(), messages.end());
    if (script.empty()) return std::unexpected(ask::TurnError::failed("script ran out"));
    ScriptedTurn t = std::move(script.front());
    script.pop_front();
    if (t.error) return std::unexpected(*t.error);
    ask::ModelReply reply;
    for (const auto& piece : t.pieces) {
      // The piece is added before the callback is asked, so a refused piece is still in the reply,
      // while later pieces and the tool calls are left out.
      reply.text += piece;
      if (!on_text(piece)) return reply;
    }
    reply.tool_calls = std::move(t.calls);
    return reply;
  }
};

// Calls share the id "c" unless one is given, so tests tell results apart by position.
inline ask::ToolCall call(std::string name, nlohmann::ordered_json input, std::string id = "c") {
  return ask::ToolCall{std::move(id), std::move(name), std::move(input)};
}

// Keeps the JSON text of every event; refuses from the `refuse_from`-th event on (1-based).
struct RecordingSink {
  std::vector<std::string> events;
  // Zero means no event is refused.
  std::size_t refuse_from = 0;
  std::atomic<std::size_t> count{0};  // events kept, for other threads to watch
  // The callback holds a pointer to this object, which must outlive every use of it.
  ask::EventSink sink() {
    return [this](ask::Event e) {
      // A refused event is not stored, so the size stays put and later events are refused too.
      // With refuse_from 2, the first gives 0 + 1 and is kept, the second gives 1 + 1 and is
      // refused.
      if (refuse_from && events.size() + 1 >= refuse_from) return false;
      events.push_back(ask::to_json(e).dump());
      // Raised after the event is stored, so a count of n means n events are in. Only the counter
      // is atomic; the vector has no lock.
      ++count;
      return true;
    };
  }
  // Just the kinds, in order.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(nlohmann::ordered_json::parse(e)["kind"].get<std::string>());
    return out;
  }
};

}  // namespace qv::testing
