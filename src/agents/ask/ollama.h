// Answers through an Ollama server: one streamed POST to /api/chat per turn of the answer loop
// (JSON lines; text handed on as it arrives, tool calls numbered call-1, call-2, ...), the model
// list from /api/tags, and their error sentences. A model that cannot take tools is reported
// as such, so the loop can answer without them.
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

namespace qv::ollama {

// An Ollama server on this machine.
inline constexpr std::string_view kDefaultUrl = "http://localhost:11434";

struct Options {
  // Asked while a turn streams: true drops the connection at once (a newer question, a cancel).
  std::function<bool()> cancelled;
  // A turn whose stream stays silent this long fails.
  std::chrono::seconds silence_limit{300};
};

class Model : public ask::AnswerModel {
 public:
  // `url` as configured (trimmed and without trailing "/" when used).
  Model(std::string url, std::string model, Options options = {})
      : url_(std::move(url)), model_(std::move(model)), options_(std::move(options)) {}
  std::expected<ask::ModelReply, ask::TurnError> turn(std::string_view system, std::span<const ask::ChatMessage> messages,
                                                      std::span<const ask::ToolSpec> tools,
                                                      const ask::TextCallback& on_text) override;

 private:
  std::string url_;
  std::string model_;
  Options options_;
};

// The body of a chat request: model, stream, messages (the system text first), options
// {temperature 0.2}, and tools when any are offered.
nlohmann::ordered_json request_body(std::string_view model, std::string_view system,
                                    std::span<const ask::ChatMessage> messages, std::span<const ask::ToolSpec> tools);

// One reply entry of message.tool_calls as a name and an input; none for an entry without a
// function or a string name.
std::optional<std::pair<std::string, nlohmann::ordered_json>> tool_call(const nlohmann::ordered_json& entry);

// One chat step. Errors: `no_tools` set when the server says the model does not support tools.
struct TurnFailure {
  Failure failure;
  bool no_tools = false;
};
std::expected<ask::ModelReply, TurnFailure> turn(std::string_view url, std::string_view model, const Options& options,
                                                 std::string_view system, std::span<const ask::ChatMessage> messages,
                                                 std::span<const ask::ToolSpec> tools, const ask::TextCallback& on_text);

// The server's model names, sorted by their bytes (duplicates kept).
std::expected<std::vector<std::string>, Failure> models(std::string_view url);

// "Ollama: " and the body's string `error`, else "Ollama answered with HTTP <status>".
std::string api_error(std::string_view body, long status);

}  // namespace qv::ollama
