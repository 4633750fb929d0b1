// The answer loop: answers one question from the user's notes with a language model that may
// call three note tools (`search`, `read_note`, `links`). It reads notes only through a
// NotesSource, talks to the model only through an AnswerModel and reports only through an
// EventSink: step, lit, token, discard and, at the end, sources and a last lit. The caller sends
// the closing done or error. Runs on the calling thread; the sink's false answer stops it at the
// next event or streamed piece.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ask/conversation.h"
#include "core/ask/interfaces.h"

namespace qv::ask {

// Tools are offered on this many turns; later turns offer none.
inline constexpr int kToolTurns = 5;
// No answer takes more model turns than this: a model that still asks for tools then ends the
// answer with the text it wrote, or with a sentence saying so.
inline constexpr int kMaxTurns = 8;
// Tool calls run per reply; further calls are told to make fewer.
inline constexpr std::size_t kCallsPerReply = 6;

// A conversation from a chat's earlier (question, answer) pairs, oldest first (the last 5 kept),
// with the notes earlier answers cited lit at 0.45.
Conversation begin(std::vector<std::pair<std::string, std::string>> history, const std::vector<NoteSummary>& notes);

// Answers `question` (trimmed here). `conversation` gains the question and answer when the
// answer completes.
Outcome answer(NotesSource& notes, AnswerModel& model, Conversation& conversation, std::string_view question,
               const EventSink& sink);

// The system text, ending with today's local date ("Today is Monday 2026-03-02.").
std::string system_prompt();
// `search`, `read_note` and `links`, in that order.
std::vector<ToolSpec> tools();
// At most 8 hits of distinct notes, best first; a failed search is no hits.
std::vector<SearchHit> search_notes(NotesSource& notes, std::string_view query, double min_relevance);

// The answer of a model that cannot take tools: the question's best passages go in the prompt.
Outcome answer_without_tools(NotesSource& notes, AnswerModel& model, Conversation& conversation,
                             std::string_view question, const EventSink& sink, const std::string& system);

}  // namespace qv::ask
