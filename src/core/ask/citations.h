// Citations: an answer cites its notes by title in double brackets ("[[Weekend plans]]"); they
// become its numbered sources. Also the end of every answer of the loop (sources, the last
// trace, the conversation carried forward) and the text an answer is kept under as a memory.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ask/conversation.h"
#include "core/ask/interfaces.h"

namespace qv::ask {

// The sources the text cites, in the order first cited, numbered from 1, one per note: each
// citation's target is resolved in the lit list (by title, then by path), else through the
// notes source; unknown targets are dropped.
std::vector<Source> cite(NotesSource& notes, std::string_view text, const trace::LitList& lit);

// The first lit note whose normalised title equals the name's, else the first whose normalised
// path does. Normalised: the part after the last "/", without a final ".md", trimmed, lower-cased.
const trace::LitNote* resolve_citation(const trace::LitList& lit, std::string_view name);

// Ends an answer: sends the sources and the final trace, then carries the question and answer
// (and this answer's lit notes) into the conversation. None when the sink stops it, the
// conversation then unchanged.
std::optional<Answer> finish(NotesSource& notes, Conversation& conversation, std::string_view question,
                             std::string_view reply, const trace::LitList& answer_lit, const EventSink& sink);

// The text of an answer kept as a memory: the question and answer, the source titles as links,
// and the agent session with how to resume it.
std::string memory_text(std::string_view question, std::string_view answer, std::span<const std::string> sources,
                        const std::optional<Session>& session);

}  // namespace qv::ask
