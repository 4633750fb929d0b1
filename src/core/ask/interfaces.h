// The answer loop's three doors: the notes it may read (NotesSource), the language model it
// talks to (AnswerModel) and the listener of its events (EventSink). The loop touches no file,
// index or network itself; the desktop application supplies the engine client, a model back end
// and a sink that forwards events to the window. Every call comes from the thread running the
// loop; implementations may block.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "core/ask/event.h"
#include "core/index/graph.h"
#include "core/index/reads.h"
#include "core/index/records.h"
#include "core/ops/reading.h"
#include "core/query/search_query.h"

namespace qv::ask {

struct ToolCall {
  std::string id;  // as the model gave it
  std::string name;
  nlohmann::ordered_json input;  // normally an object of arguments
  bool operator==(const ToolCall&) const = default;
};

// A tool offered to the model: its name, what it does and the JSON schema of its arguments.
struct ToolSpec {
  std::string name;
  std::string description;
  nlohmann::ordered_json parameters;
};

namespace message {
struct User {
  std::string text;
};
struct Assistant {
  std::string text;
  std::vector<ToolCall> tool_calls;  // empty for an earlier answer
};
struct ToolResult {
  ToolCall call;  // the call it answers, whole
  std::string content;
};
}  // namespace message

using ChatMessage = std::variant<message::User, message::Assistant, message::ToolResult>;

struct ModelReply {
  std::string text;  // possibly empty
  std::vector<ToolCall> tool_calls;
};

struct TurnError {
  enum class Kind {
    failed,    // `sentence` is the back end's own error text for the user
    no_tools,  // the model cannot take tool definitions
  };
  Kind kind = Kind::failed;
  std::string sentence;

  static TurnError failed(std::string sentence) { return {Kind::failed, std::move(sentence)}; }
  static TurnError no_tools() { return {Kind::no_tools, {}}; }
};

// Called with each piece of reply text as it streams; false asks the model to stop.
using TextCallback = std::function<bool(std::string_view piece)>;

class AnswerModel {
 public:
  virtual ~AnswerModel() = default;
  // Asks the model once with the whole conversation and the tools offered (empty: none).
  virtual std::expected<ModelReply, TurnError> turn(std::string_view system, std::span<const ChatMessage> messages,
                                                    std::span<const ToolSpec> tools, const TextCallback& on_text) = 0;
};

class NotesSource {
 public:
  virtual ~NotesSource() = default;
  virtual Result<std::vector<SearchHit>> query(const SearchQuery& q) = 0;
  // The notes-only graph (no asset nodes).
  virtual Result<Graph> graph() = 0;
  // A note by id, path (with or without ".md") or title; none when there is no such note.
  virtual Result<std::optional<NoteSummary>> find_note(std::string_view reference) = 0;
  // Like find_note, but the whole note; an error when there is none.
  virtual Result<NoteView> read_note(std::string_view reference) = 0;
  virtual Result<std::optional<index::Passage>> passage(std::string_view note_id, std::string_view heading_path,
                                                        std::size_t max_chars) = 0;
};

// Takes each event of an answer; false when nobody wants more (cancelled, or the window gone),
// which stops the answer.
using EventSink = std::function<bool(Event)>;

}  // namespace qv::ask
