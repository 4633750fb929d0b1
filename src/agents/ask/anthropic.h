// Answers through Anthropic's Messages API: one streamed request per turn of the answer loop
// (the whole conversation and the tool definitions; text handed on as it arrives, tool calls
// gathered from their blocks), the model list for the settings, and the error sentences of both.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "core/ask/interfaces.h"

namespace qv::anthropic {

inline constexpr std::string_view kServiceBase = "https://api.anthropic.com";

struct Credentials {
  std::string key;                          // trimmed, never empty
  std::optional<std::string> workspace_id;  // ANTHROPIC_WORKSPACE_ID, trimmed, never empty
};

// Where and how requests go.
struct Service {
  std::string base = std::string(kServiceBase);
  // Asked while a turn streams: true drops the connection at once (a newer question, a cancel).
  std::function<bool()> cancelled;
  // A turn whose stream stays silent this long fails.
  std::chrono::seconds silence_limit{300};
};

class Model : public ask::AnswerModel {
 public:
  Model(Credentials credentials, std::string model, Service service = {})
      : credentials_(std::move(credentials)), model_(std::move(model)), service_(std::move(service)) {}
  // One turn; a failure is `Failed` with its sentence (never `NoTools`).
  std::expected<ask::ModelReply, ask::TurnError> turn(std::string_view system, std::span<const ask::ChatMessage> messages,
                                                      std::span<const ask::ToolSpec> tools,
                                                      const ask::TextCallback& on_text) override;

 private:
  Credentials credentials_;
  std::string model_;
  Service service_;
};

// The request body of a turn: model, max_tokens, stream, system, messages, then tools (or, with
// none offered after tool calls, the standard tools and tool_choice "none"), then fallbacks.
nlohmann::ordered_json request_body(std::string_view model, std::string_view system,
                                    std::span<const ask::ChatMessage> messages, std::span<const ask::ToolSpec> tools);
// {name, description, input_schema} per tool.
nlohmann::ordered_json tools_json(std::span<const ask::ToolSpec> tools);
// Whether the model id takes the server-side fallback (claude-opus-5, claude-fable-5-1 and
// claude-sonnet-5-5 prefixes).
bool takes_fallback(std::string_view model);

std::expected<ask::ModelReply, Failure> turn(const Credentials& credentials, std::string_view model, const Service& service,
                                             std::string_view system, std::span<const ask::ChatMessage> messages,
                                             std::span<const ask::ToolSpec> tools, const ask::TextCallback& on_text);

// The model ids the key may use, in the order the API lists them.
std::expected<std::vector<std::string>, Failure> models(const Credentials& credentials, const Service& service = {});

// "Claude API: " and the error's /error/message, else "The Anthropic API answered with HTTP <status>".
std::string api_error(long status, std::string_view body);

}  // namespace qv::anthropic
