/*
 * Talks to the Anthropic Messages API: it sends one turn of a conversation and reads the streamed
 * reply, and it can list the models. The free function turn builds the request, then feeds each
 * received line to a Turn object, which gathers text and tool calls until the message ends, fails
 * or the listener stops it. Only after the exchange does turn decide between reply and failure,
 * looking at the Turn's state before the connection's. Model::turn wraps this for the answer loop.
 */
#include "agents/ask/anthropic.h"

#include <map>

#include "agents/ask/json_at.h"
#include "agents/ask/line_exchange.h"
#include "base/unicode.h"
#include "core/ask/answer_loop.h"
#include "mcp/json_writer.h"

namespace qv::anthropic {
namespace {

using Json = json::Value;

constexpr std::string_view kApiVersion = "2023-06-01";
// Sent as a header only for the models takes_fallback accepts, the same ones whose body gets the
// `fallbacks` field.
constexpr std::string_view kBeta = "server-side-fallback-2026-07-01";
constexpr int kMaxTokens = 16000;
constexpr std::chrono::seconds kConnectLimit{10};

// The first text is for a request that got no HTTP status, the second for a stream that ends
// without its last event, and the third for a reply that can't be parsed.
const char* const kUnreachable = "Couldn't reach the Anthropic API. Are you online?";
const char* const kCutOff = "the answer was cut off";
const char* const kUnexpected = "the Anthropic API sent something unexpected";

// The id must go back unchanged, because the matching tool_result block refers to it. The input is
// sent as JSON, not as a string.
Json tool_call_block(const ask::ToolCall& call) {
  return Json{{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", call.input}};
}

// Translates the loop's messages into the API's two roles. Tool results have no role of their own
// there and go out as user messages.
Json messages_json(std::span<const ask::ChatMessage> messages) {
  Json out = Json::array();
  for (const auto& m : messages) {
    if (const auto* user = std::get_if<ask::message::User>(&m)) {
      out.push_back(Json{{"role", "user"}, {"content", user->text}});
    } else if (const auto* assistant = std::get_if<ask::message::Assistant>(&m)) {
      Json content = Json::array();
      // The API refuses blank text blocks, so a turn that only called tools is sent without one.
      if (!unicode::trim(assistant->text).empty()) content.push_back(Json{{"type", "text"}, {"text", assistant->text}});
      for (const auto& call : assistant->tool_calls) content.push_back(tool_call_block(call));
      // An assistant turn with neither text nor calls still needs some content, so a placeholder
      // stands in.
      if (content.empty()) content.push_back(Json{{"type", "text"}, {"text", "(no answer)"}});
      out.push_back(Json{{"role", "assistant"}, {"content", std::move(content)}});
    } else {
      const auto& result = std::get<ask::message::ToolResult>(m);
      Json block{{"type", "tool_result"}, {"tool_use_id", result.call.id}, {"content", result.content}};
      // Consecutive results travel together in one user message.
      if (!out.empty()) {
        Json& last = out.back();
        // A typed user message has a string as content, so the array test keeps results from being
        // added to it, and the empty test must come before element 0 is read. After an assistant
        // turn with calls a and b, the result of a opens a new user message and the result of b
        // joins it.
        if (last["role"] == "user" && last["content"].is_array() && !last["content"].empty() &&
            last["content"][0].value("type", "") == "tool_result") {
          last["content"].push_back(std::move(block));
          continue;
        }
      }
      out.push_back(Json{{"role", "user"}, {"content", Json::array({std::move(block)})}});
    }
  }
  return out;
}

http::Headers headers(const Credentials& credentials) {
  // Keys are often pasted with a space or line break at the end, which must not get into a header
  // value.
  http::Headers h{{"x-api-key", std::string(unicode::trim(credentials.key))},
                  {"anthropic-version", std::string(kApiVersion)}};
  if (credentials.workspace_id)
    h.emplace_back("anthropic-workspace-id", std::string(unicode::trim(*credentials.workspace_id)));
  return h;
}

// The callers append paths that begin with a slash, so slashes at the end of the base would be
// doubled.
std::string base_url(const Service& service) {
  std::string base = service.base;
  while (base.ends_with('/')) base.pop_back();
  return base;
}

// A tool call whose input is still arriving. The pieces are kept as text because they are JSON
// only once joined.
struct PendingToolCall {
  std::string id;
  std::string name;
  std::string input_text;
};

// The state of one streamed turn and the handling of each of its events.
struct Turn {
  // Held by reference, so the callback must outlive this object. That holds in turn, where both
  // last for the whole exchange.
  const ask::TextCallback& on_text;
  ask::ModelReply reply;
  // Keyed by the content block's index, which ties later pieces to the block that began them.
  std::map<std::uint64_t, PendingToolCall> pending;
  std::optional<Failure> failure;
  bool ended = false;  // message_stop, or the listener stopped the answer

  // Returning false ends the exchange, and by then either failure or ended has been set. Lines
  // without the "data:" prefix, such as event names and blank separators, are skipped, since the
  // payload carries its own type.
  bool line(std::string_view text) {
    if (!text.starts_with("data:")) return true;
    auto parsed = json::parse(unicode::trim(text.substr(5)));
    if (!parsed) {
      failure = Failure{kUnexpected, {parsed.error().text()}};
      return false;
    }
    return event(*parsed);
  }

  // Handles one event and returns whether to read on. Types not named here are passed over, so
  // pings and new kinds of event do no harm to the turn.
  bool event(const Json& e) {
    std::uint64_t index = 0;
    if (auto it = e.find("index"); it != e.end() && it->is_number_unsigned()) index = it->get<std::uint64_t>();
    const auto type = answers::string_at(e, {"type"}).value_or("");
    if (type == "content_block_start") {
      // Only tool calls are noted as pending. Text blocks need no entry because their pieces go
      // straight to the reply.
      if (answers::string_at(e, {"content_block", "type"}) == "tool_use") {
        pending[index] = PendingToolCall{std::string(answers::string_at(e, {"content_block", "id"}).value_or("")),
                                         std::string(answers::string_at(e, {"content_block", "name"}).value_or("")),
                                         {}};
      }
    } else if (type == "content_block_delta") {
      const auto delta_type = answers::string_at(e, {"delta", "type"});
      if (delta_type == "text_delta") {
        const auto piece = answers::string_at(e, {"delta", "text"}).value_or("");
        if (!piece.empty()) {
          reply.text += piece;
          // When the listener stops the answer, the turn counts as ended and not as failed, so the
          // text gathered so far is returned as the reply.
          if (!on_text(piece)) {
            ended = true;
            return false;
          }
        }
      } else if (delta_type == "input_json_delta") {
        // Pieces such as {"q": and "x"} are joined in the order they arrive. A piece for a block
        // that isn't pending is dropped.
        if (auto it = pending.find(index); it != pending.end())
          it->second.input_text += answers::string_at(e, {"delta", "partial_json"}).value_or("");
      }
    } else if (type == "content_block_stop") {
      auto it = pending.find(index);
      // The end of a text block lands here, as it was never pending.
      if (it == pending.end()) return true;
      PendingToolCall call = std::move(it->second);
      pending.erase(it);
      Json input = Json::object();
      // A tool called without arguments may send no input text at all. It gets an empty object,
      // where parsing the empty text would fail.
      if (!unicode::trim(call.input_text).empty()) {
        auto parsed = json::parse(call.input_text);
        if (!parsed) {
          failure = Failure{"Claude sent a tool call that isn't JSON", {parsed.error().text()}};
          return false;
        }
        input = std::move(*parsed);
      }
      reply.tool_calls.push_back(ask::ToolCall{std::move(call.id), std::move(call.name), std::move(input)});
    } else if (type == "message_delta") {
      // A refusal fails the turn even if text was already passed to the listener. Other stop
      // reasons are left to the message_stop that follows.
      if (answers::string_at(e, {"delta", "stop_reason"}) == "refusal") {
        failure = Failure{"Claude declined to answer this.", {}};
        return false;
      }
    } else if (type == "message_stop") {
      // This marks the reply as complete. Without it, turn would report the answer as cut off.
      ended = true;
      return false;
    } else if (type == "error") {
      const auto message = answers::string_at(e, {"error", "message"});
      failure = Failure{message ? "Claude API: " + std::string(*message) : "Claude API: the answer failed", {}};
      return false;
    }
    return true;
  }
};

}  // namespace

// Matches by prefix, so longer names that begin this way are accepted too. Both the request body
// and the headers ask this function, which keeps the field and its beta header together.
bool takes_fallback(std::string_view model) {
  return model.starts_with("claude-opus-5") || model.starts_with("claude-fable-5-1") ||
         model.starts_with("claude-sonnet-5-5");
}

Json tools_json(std::span<const ask::ToolSpec> tools) {
  Json out = Json::array();
  for (const auto& t : tools)
    out.push_back(Json{{"name", t.name}, {"description", t.description}, {"input_schema", t.parameters}});
  return out;
}

Json request_body(std::string_view model, std::string_view system, std::span<const ask::ChatMessage> messages,
                  std::span<const ask::ToolSpec> tools) {
  Json body{{"model", model}, {"max_tokens", kMaxTokens}, {"stream", true}, {"system", system},
            {"messages", messages_json(messages)}};
  if (!tools.empty()) {
    body["tools"] = tools_json(tools);
  } else {
    // Earlier tool calls need the tools declared, even on a turn that may not use them.
    const bool called = std::any_of(messages.begin(), messages.end(), [](const ask::ChatMessage& m) {
      const auto* a = std::get_if<ask::message::Assistant>(&m);
      return a && !a->tool_calls.empty();
    });
    if (called) {
      body["tools"] = tools_json(ask::tools());
      // The tools are declared but may not be used, so the model has to answer in text.
      body["tool_choice"] = Json{{"type", "none"}};
    }
  }
  if (takes_fallback(model)) body["fallbacks"] = "default";
  return body;
}

// Prefers the API's own message. A body without one, such as an HTML page sent with status 502,
// gives "The Anthropic API answered with HTTP 502".
std::string api_error(long status, std::string_view body) {
  if (auto parsed = json::parse(body)) {
    if (auto message = answers::string_at(*parsed, {"error", "message"})) return "Claude API: " + std::string(*message);
  }
  return "The Anthropic API answered with HTTP " + std::to_string(status);
}

// Runs one streamed turn and blocks until it is over. Text reaches on_text while it arrives, so a
// caller may have shown part of an answer that then comes back as a failure.
std::expected<ask::ModelReply, Failure> turn(const Credentials& credentials, std::string_view model, const Service& service,
                                             std::string_view system, std::span<const ask::ChatMessage> messages,
                                             std::span<const ask::ToolSpec> tools, const ask::TextCallback& on_text) {
  http::Request request;
  request.method = "POST";
  request.url = base_url(service) + "/v1/messages";
  request.headers = headers(credentials);
  request.headers.emplace_back("Content-Type", "application/json");
  if (takes_fallback(model)) request.headers.emplace_back("anthropic-beta", std::string(kBeta));
  request.body = json::write_compact(request_body(model, system, messages, tools));
  request.connect_timeout = kConnectLimit;
  request.idle_limit = service.silence_limit;
  request.cancelled = service.cancelled;

  Turn state{on_text, {}, {}, {}, false};
  auto exchange = answers::exchange_lines(request, [&](std::string_view line) { return state.line(line); });
  // The Turn's own verdict comes first. When it stops the exchange itself, how the connection
  // ended no longer matters, and a finished reply must not be turned into an error by it.
  if (state.failure) return std::unexpected(*state.failure);
  if (state.ended) return std::move(state.reply);
  // Status 0 means no HTTP response arrived, so the connection's failure is given as the detail.
  if (exchange.status == 0) return std::unexpected(Failure{kUnreachable, {exchange.failure.value_or("no answer")}});
  if (!exchange.success()) return std::unexpected(Failure{api_error(exchange.status, exchange.error_body), {}});
  // The stream broke, went quiet, or ended before its last event: never a complete answer.
  if (exchange.failure) return std::unexpected(Failure{kCutOff, {*exchange.failure}});
  return std::unexpected(Failure{kCutOff, {}});
}

std::expected<ask::ModelReply, ask::TurnError> Model::turn(std::string_view system,
                                                           std::span<const ask::ChatMessage> messages,
                                                           std::span<const ask::ToolSpec> tools,
                                                           const ask::TextCallback& on_text) {
  // The qualified name is needed because plain turn would find this member. The loop takes a
  // single sentence, so the failure and its details are folded into one.
  auto reply = anthropic::turn(credentials_, model_, service_, system, messages, tools, on_text);
  if (!reply) return std::unexpected(ask::TurnError::failed(reply.error().sentence()));
  return std::move(*reply);
}

std::expected<std::vector<std::string>, Failure> models(const Credentials& credentials, const Service& service) {
  http::Request request;
  request.url = base_url(service) + "/v1/models?limit=1000";
  request.headers = headers(credentials);
  request.connect_timeout = kConnectLimit;
  auto got = answers::exchange_whole(request);
  // With a status the server did answer, so the failure text stands alone. Without one the API
  // counts as unreachable and that text becomes the detail.
  if (got.failure) return std::unexpected(got.status ? Failure{*got.failure, {}} : Failure{kUnreachable, {*got.failure}});
  if (!got.success()) return std::unexpected(Failure{api_error(got.status, got.body), {}});
  auto parsed = json::parse(got.body);
  if (!parsed) return std::unexpected(Failure{kUnexpected, {parsed.error().text()}});
  std::vector<std::string> ids;
  // A reply without a `data` list gives an empty result and not an error, and entries without a
  // string id are skipped.
  if (const Json* data = answers::json_at(*parsed, {"data"}); data && data->is_array()) {
    for (const auto& entry : *data)
      if (auto id = answers::string_at(entry, {"id"})) ids.emplace_back(*id);
  }
  return ids;
}

}  // namespace qv::anthropic
