// One question of the AI chat answered end to end, whatever writes the answer: no model (the
// matching notes only), Ollama or Anthropic driven by the answer loop, or Claude Code running
// the whole answer itself. Ends with one done or error event while the answer is still current;
// a stale answer ends silently. Also the records a chat hands back (earlier turns) and the
// memory an answer is kept as.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/ask/anthropic.h"
#include "agents/ask/claude_code.h"
#include "core/ask/conversation.h"
#include "core/ask/interfaces.h"
#include "mcp/json_reader.h"

namespace qv::answers {

// One finished turn of a chat.
struct HistoryTurn {
  std::string question;
  std::string answer;
  std::vector<std::string> sources;  // the ids of the notes it cited
  bool operator==(const HistoryTurn&) const = default;
};
// {"question", "answer", "sources"?} (other members ignored), or [question, answer, sources?].
std::expected<HistoryTurn, std::string> read_history_turn(const json::Value& v);
// {"agent", "id", "resume"?: string or null} (other members ignored), or [agent, id, resume].
std::expected<ask::Session, std::string> read_session(const json::Value& v);

struct SearchOnly {};
struct OllamaBackend {
  std::string url;
  std::string model;
};
struct AnthropicBackend {
  anthropic::Credentials credentials;
  std::string model;
  std::string base = std::string(anthropic::kServiceBase);
};
struct ClaudeCodeBackend {
  claude_code::Config config;
};
using Backend = std::variant<SearchOnly, OllamaBackend, AnthropicBackend, ClaudeCodeBackend>;

struct Question {
  std::string text;  // as received
  std::vector<HistoryTurn> history;
  std::optional<std::string> resume;  // the chat's Claude Code session
};

// Answers the question, sending every event through `sink`. `current` says whether the answer
// is still wanted: it is asked while the back end waits, so a stale answer drops its connection
// or ends Claude Code at once, and it decides whether the closing done or error is sent.
void answer(const Backend& backend, ask::NotesSource& notes, const Question& question, const ask::EventSink& sink,
            const std::function<bool()>& current);

// The pieces of `answer`, each ending without the closing event.
ask::Outcome search_only(ask::NotesSource& notes, std::string_view question, const ask::EventSink& sink);
// The loop's conversation from a chat: its pairs and, lit, the notes its turns cited.
ask::Conversation begin_from_history(ask::NotesSource& notes, const std::vector<HistoryTurn>& history);
// How Claude Code learns a chat's earlier turns when it cannot resume its own session.
std::string history_prompt(const std::vector<HistoryTurn>& history, std::string_view question);

// The title of an answer kept as a memory: the question trimmed, without trailing "?", cut to
// 80 characters.
std::string memory_title(std::string_view question);

}  // namespace qv::answers
