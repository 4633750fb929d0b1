/*
 * Turns the answer loop's messages into a chat request, gathers the streamed reply, and lists the
 * models a server offers. Model::turn calls the free turn, which posts request_body through
 * exchange_lines and has a Turn collect text and tool calls from each line. What the Turn recorded
 * is judged before the exchange's own result, because a deliberate stop also cuts the exchange
 * short. Only a line that says done, or a listener's stop, yields a reply; a stream that merely
 * ends is a failure.
 */
#include "agents/ask/ollama.h"

#include <algorithm>

#include "agents/ask/json_at.h"
#include "agents/ask/line_exchange.h"
#include "base/unicode.h"
#include "mcp/json_writer.h"

namespace qv::ollama {
namespace {

using Json = json::Value;

constexpr std::chrono::seconds kConnectLimit{3};
const char* const kCutOff = "the answer was cut off";
const char* const kUnexpected = "Ollama sent something unexpected";

// The configured address, trimmed and without trailing slashes, followed by `path`.
std::string endpoint(std::string_view url, std::string_view path) {
  // For example, " host// " with "/api/tags" gives "host/api/tags".
  std::string base(unicode::trim(url));
  while (base.ends_with('/')) base.pop_back();
  return base + std::string(path);
}

Failure unreachable(std::string_view url, std::string cause) {
  return Failure{"Couldn't reach Ollama at " + std::string(url) + ". Is it running?", {std::move(cause)}};
}

// The "call-1" style ids are not sent; a tool's result is tied to its call by tool_name alone.
Json tool_calls_json(const std::vector<ask::ToolCall>& calls) {
  Json out = Json::array();
  for (const auto& c : calls) out.push_back(Json{{"function", Json{{"name", c.name}, {"arguments", c.input}}}});
  return out;
}

// The reading of one streamed reply, line by line.
struct Turn {
  // Held by reference, so a Turn must not outlive the callback passed to turn.
  const ask::TextCallback& on_text;
  ask::ModelReply reply;
  // Set only by a line that does not parse or that carries an error.
  std::optional<Failure> failure;
  bool ended = false;  // a line said done, or the listener stopped the answer

  bool line(std::string_view raw) {
    const std::string_view text = unicode::trim(raw);
    // A blank line is passed over, since parsing it would fail the turn.
    if (text.empty()) return true;
    auto parsed = json::parse(text);
    if (!parsed) {
      failure = Failure{kUnexpected, {parsed.error().text()}};
      return false;
    }
    const Json& j = *parsed;
    // An error can arrive in the middle of a stream whose status was a success, so each line is
    // checked for one before anything else in it is used.
    if (auto error = answers::string_at(j, {"error"})) {
      failure = Failure{"Ollama: " + std::string(*error), {}};
      return false;
    }
    // Calls and content are read before done, because one line may carry all three and done ends
    // the reading.
    if (const Json* calls = answers::json_at(j, {"message", "tool_calls"}); calls && calls->is_array()) {
      for (const auto& entry : *calls) {
        auto call = tool_call(entry);
        if (!call) continue;
        // The number counts the calls kept so far in the whole reply: a good, a refused and
        // another good entry become call-1 and call-2.
        reply.tool_calls.push_back(ask::ToolCall{"call-" + std::to_string(reply.tool_calls.size() + 1),
                                                 std::move(call->first), std::move(call->second)});
      }
    }
    if (auto content = answers::string_at(j, {"message", "content"}); content && !content->empty()) {
      // Added before the listener is asked, so the text it stops on is still part of the reply.
      reply.text += *content;
      if (!on_text(*content)) {
        ended = true;
        return false;
      }
    }
    // Only a boolean true ends the turn; a string "true" or the number 1 is read past.
    if (const Json* done = answers::json_at(j, {"done"}); done && done->is_boolean() && done->get<bool>()) {
      ended = true;
      return false;
    }
    return true;
  }
};

}  // namespace

Json request_body(std::string_view model, std::string_view system, std::span<const ask::ChatMessage> messages,
                  std::span<const ask::ToolSpec> tools) {
  Json list = Json::array();
  list.push_back(Json{{"role", "system"}, {"content", system}});
  for (const auto& m : messages) {
    if (const auto* user = std::get_if<ask::message::User>(&m)) {
      list.push_back(Json{{"role", "user"}, {"content", user->text}});
    } else if (const auto* assistant = std::get_if<ask::message::Assistant>(&m)) {
      Json entry{{"role", "assistant"}, {"content", assistant->text}};
      // The key is left out, not sent as an empty array, when the assistant called nothing.
      if (!assistant->tool_calls.empty()) entry["tool_calls"] = tool_calls_json(assistant->tool_calls);
      list.push_back(std::move(entry));
    } else {
      // std::get throws for any other alternative, so a message kind added to the variant needs
      // its own branch above.
      const auto& result = std::get<ask::message::ToolResult>(m);
      list.push_back(Json{{"role", "tool"}, {"tool_name", result.call.name}, {"content", result.content}});
    }
  }
  Json body{{"model", model}, {"stream", true}, {"messages", std::move(list)}, {"options", Json{{"temperature", 0.2}}}};
  if (!tools.empty()) {
    Json specs = Json::array();
    for (const auto& t : tools)
      specs.push_back(Json{{"type", "function"},
                           {"function", Json{{"name", t.name}, {"description", t.description}, {"parameters", t.parameters}}}});
    body["tools"] = std::move(specs);
  }
  return body;
}

std::optional<std::pair<std::string, Json>> tool_call(const Json& entry) {
  const Json* function = answers::json_at(entry, {"function"});
  if (!function) return std::nullopt;
  auto name = answers::string_at(*function, {"name"});
  if (!name) return std::nullopt;
  const Json* arguments = answers::json_at(*function, {"arguments"});
  // An entry without arguments gets an empty object, so a call still has an input.
  Json input = Json::object();
  // Arguments given as a string are parsed when they hold JSON and wrapped when they do not: the
  // string {"a":1} becomes that object, while red fox becomes {"query":"red fox"}. Any JSON
  // counts, so the string 5 becomes a number.
  if (arguments && arguments->is_string()) {
    const auto& text = arguments->get_ref<const std::string&>();
    if (auto parsed = json::parse(text)) input = std::move(*parsed);
    else input = Json{{"query", text}};
  } else if (arguments) {
    // Taken as it is, whatever its kind; the input is therefore not sure to be an object.
    input = *arguments;
  }
  return std::pair<std::string, Json>(std::string(*name), std::move(input));
}

std::string api_error(std::string_view body, long status) {
  // A body that is not JSON, or has no string error, falls through to the status: 502 gives
  // "Ollama answered with HTTP 502".
  if (auto parsed = json::parse(body)) {
    if (auto error = answers::string_at(*parsed, {"error"})) return "Ollama: " + std::string(*error);
  }
  return "Ollama answered with HTTP " + std::to_string(status);
}

std::expected<ask::ModelReply, TurnFailure> turn(std::string_view url, std::string_view model, const Options& options,
                                                 std::string_view system, std::span<const ask::ChatMessage> messages,
                                                 std::span<const ask::ToolSpec> tools, const ask::TextCallback& on_text) {
  http::Request request;
  request.method = "POST";
  request.url = endpoint(url, "/api/chat");
  request.headers = {{"Content-Type", "application/json"}};
  request.body = json::write_compact(request_body(model, system, messages, tools));
  request.connect_timeout = kConnectLimit;
  // Limits the silence between data, not the length of the whole answer.
  request.idle_limit = options.silence_limit;
  request.cancelled = options.cancelled;

  Turn state{on_text, {}, {}, false};
  auto exchange = answers::exchange_lines(request, [&](std::string_view line) { return state.line(line); });
  // Must precede the checks below: a bad line stops the exchange under a success status, and would
  // otherwise be reported as an answer cut off.
  if (state.failure) return std::unexpected(TurnFailure{*state.failure});
  if (state.ended) return std::move(state.reply);
  if (exchange.status == 0)
    return std::unexpected(TurnFailure{unreachable(url, exchange.failure.value_or("no answer"))});
  if (!exchange.success()) {
    std::string sentence = api_error(exchange.error_body, exchange.status);
    // The wording of the error is the only sign used here, so this match decides whether the
    // caller learns that tools are the problem.
    const bool no_tools = sentence.find("does not support tools") != std::string::npos;
    return std::unexpected(TurnFailure{Failure{std::move(sentence), {}}, no_tools});
  }
  // The stream broke, went quiet, or ended before a line said done: never a complete answer.
  if (exchange.failure) return std::unexpected(TurnFailure{Failure{kCutOff, {*exchange.failure}}});
  return std::unexpected(TurnFailure{Failure{kCutOff, {}}});
}

std::expected<ask::ModelReply, ask::TurnError> Model::turn(std::string_view system,
                                                           std::span<const ask::ChatMessage> messages,
                                                           std::span<const ask::ToolSpec> tools,
                                                           const ask::TextCallback& on_text) {
  auto reply = ollama::turn(url_, model_, options_, system, messages, tools, on_text);
  if (!reply) {
    // Kept apart from other failures so that the loop can tell it may ask again without tools.
    if (reply.error().no_tools) return std::unexpected(ask::TurnError::no_tools());
    return std::unexpected(ask::TurnError::failed(reply.error().failure.sentence()));
  }
  return std::move(*reply);
}

std::expected<std::vector<std::string>, Failure> models(std::string_view url) {
  http::Request request;
  request.url = endpoint(url, "/api/tags");
  request.connect_timeout = kConnectLimit;
  auto got = answers::exchange_whole(request);
  // A nonzero status means the server did answer before the failure, so asking whether it is
  // running would mislead.
  if (got.failure) return std::unexpected(got.status ? Failure{*got.failure, {}} : unreachable(url, *got.failure));
  if (!got.success()) return std::unexpected(Failure{api_error(got.body, got.status), {}});
  auto parsed = json::parse(got.body);
  if (!parsed) return std::unexpected(Failure{kUnexpected, {parsed.error().text()}});
  std::vector<std::string> names;
  // A reply without a models array gives an empty list, not an error, and entries without a string
  // name are skipped.
  if (const Json* list = answers::json_at(*parsed, {"models"}); list && list->is_array()) {
    for (const auto& entry : *list)
      if (auto name = answers::string_at(entry, {"name"})) names.emplace_back(*name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qv::ollama
