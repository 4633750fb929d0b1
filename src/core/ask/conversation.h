// The state a question of a chat is answered in, and what answering gives back.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ask/event.h"
#include "core/ask/trace.h"

namespace qv::ask {

// At most this many earlier (question, answer) pairs go to the model.
inline constexpr std::size_t kHistoryKept = 5;

struct Conversation {
  std::vector<std::pair<std::string, std::string>> history;  // oldest first
  trace::LitList lit;  // the notes earlier answers of the chat lit
};

struct Answer {
  std::string text;  // trimmed
  std::vector<Source> sources;
  bool operator==(const Answer&) const = default;
};

// How an answer ended: an answer; none when the sink stopped it (nothing more is sent); or the
// sentence of a failure.
using Outcome = std::expected<std::optional<Answer>, std::string>;

}  // namespace qv::ask
