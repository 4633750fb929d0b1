#include "mcp/client_session.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "mcp/json_writer.h"
#include "mcp/server.h"

namespace qv::mcp {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kSessionHeader = "mcp-session-id";
// Answers that are no event stream are kept whole; past this size they are no answer of ours.
constexpr std::size_t kBodyLimit = 64 * 1024 * 1024;
// How long an event stream may go on after it brought the answer.
constexpr milliseconds kLingerAfterAnswer{100};

ClientFailure failure(ClientFailure::Kind kind, std::string text) {
  return {kind, RpcError{rpc_code::kInternalError, std::move(text), std::nullopt}};
}

std::string duration_text(milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{}s", d.count() / 1000);
  return fmt::format("{}ms", d.count());
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool event_stream(const http::Response& head) {
  return starts_with_nocase(head.header("content-type").value_or(""), "text/event-stream");
}

// The answer to the request with `id` inside one message, if it is that answer. The result is
// moved out of the message rather than copied: it holds the whole answer (a search's hits and
// their snippets), and the message is dropped right after.
std::optional<std::expected<Value, ClientFailure>> answer_of(Value& message, const Value& id) {
  if (!message.is_object()) return std::nullopt;
  auto it = message.find("id");
  if (it == message.end() || *it != id) return std::nullopt;
  if (auto result = message.find("result"); result != message.end()) return std::move(*result);
  auto error = message.find("error");
  if (error == message.end() || !error->is_object()) return std::nullopt;
  auto code = error->find("code");
  auto text = error->find("message");
  if (code == error->end() || !code->is_number_integer() || text == error->end() || !text->is_string())
    return std::nullopt;
  RpcError rpc{code->get<int>(), text->get<std::string>(), std::nullopt};
  if (auto data = error->find("data"); data != error->end()) rpc.data = std::move(*data);
  return std::unexpected(ClientFailure{ClientFailure::Kind::reply, std::move(rpc)});
}

// The answer to the request with `id` in a message's text, if it holds that answer. In verbatim
// form only the members beside the result are read into values (the id, an error); the result,
// the bulk of a search's answer, is checked and kept as the server wrote it.
std::optional<std::expected<Value, ClientFailure>> answer_in(std::string_view text, const Value& id, ResultForm form) {
  if (form == ResultForm::value) {
    auto parsed = json::parse(text);
    if (!parsed) return std::nullopt;
    return answer_of(*parsed, id);
  }
  json::Reader reader(text);
  Value message = Value::object();
  std::optional<std::string_view> result;
  auto read = reader.members([&](std::string key) -> std::expected<void, json::ReadError> {
    if (auto sep = reader.colon(); !sep) return sep;
    if (key == "result") {
      auto written = reader.nested_text();
      if (!written) return std::unexpected(written.error());
      result = *written;
      return {};
    }
    auto value = reader.nested_value();
    if (!value) return std::unexpected(value.error());
    message[key] = std::move(*value);
    return {};
  });
  if (!read || !reader.end()) return std::nullopt;
  if (result) message["result"] = json::verbatim(*result);
  return answer_of(message, id);
}

// The first line of a refusal's body, kept short.
std::string refusal_text(long status, std::string_view body) {
  body = body.substr(0, std::min(body.find_first_of("\r\n"), std::size_t{200}));
  return body.empty() ? fmt::format("HTTP status {}", status) : fmt::format("HTTP status {}: {}", status, body);
}

}  // namespace

http::Request ClientSession::post(const Value& message, milliseconds timeout) const {
  http::Request r;
  r.method = "POST";
  r.url = options_.url;
  r.headers = options_.headers;
  r.headers.emplace_back("content-type", "application/json");
  r.headers.emplace_back("accept", "application/json, text/event-stream");
  if (!session_id_.empty()) r.headers.emplace_back("mcp-session-id", session_id_);
  if (!protocol_version_.empty()) r.headers.emplace_back("mcp-protocol-version", protocol_version_);
  r.body = json::write_compact(message);
  r.direct = true;
  r.timeout = timeout;
  r.connect_timeout = std::min(timeout, r.connect_timeout);
  return r;
}

std::expected<Value, ClientFailure> ClientSession::exchange(const Value& message, milliseconds timeout,
                                                           std::string* session_id, ResultForm form) const {
  using Kind = ClientFailure::Kind;
  const Value* id = message.contains("id") ? &message["id"] : nullptr;
  std::optional<std::expected<Value, ClientFailure>> answer;
  std::optional<std::chrono::steady_clock::time_point> answered;
  std::string body;
  http::SseParser events;
  auto on_data = [&](const http::Response& head, std::string_view piece) {
    if (head.status != 200 || !event_stream(head)) {
      body.append(piece);
      return body.size() <= kBodyLimit;
    }
    if (answer) return true;  // the rest of the stream is no concern of this request
    events.feed(piece, [&](const http::SseParser::Event& e) {
      if (answer || !id || e.type != "message") return;
      answer = answer_in(e.data, *id, form);
    });
    if (answer) {
      answered = std::chrono::steady_clock::now();
      if (session_id) *session_id = head.header(kSessionHeader).value_or("");
    }
    return true;
  };
  http::Request request = post(message, timeout);
  // The server ends the stream right after the answer, and a stream read to its end leaves the
  // connection open for the next request. One that lingers is cut off: the answer is in hand.
  request.cancelled = [&] { return answered && std::chrono::steady_clock::now() - *answered > kLingerAfterAnswer; };
  auto response = http::exchange(request, on_data);
  if (answer) return std::move(*answer);
  if (!response) {
    const auto& f = response.error();
    if (f.unsent) return std::unexpected(failure(Kind::send, "Transport send error: " + f.text));
    if (f.timed_out) return std::unexpected(failure(Kind::timeout, "request timeout after " + duration_text(timeout)));
    return std::unexpected(failure(Kind::closed, "Transport closed"));
  }
  const long status = response->status;
  if (session_id) *session_id = response->header(kSessionHeader).value_or("");
  if (status == 404 && !session_id_.empty()) {
    // The server no longer knows the session (it ended, or the server was restarted): it
    // refused the request unread, so the session is of no further use.
    return std::unexpected(failure(Kind::send, "Transport send error: session not found (" + refusal_text(status, body) + ")"));
  }
  if (status < 200 || status > 299) return std::unexpected(failure(Kind::other, refusal_text(status, body)));
  if (!id) return Value();  // a notification: accepted
  if (event_stream(*response)) return std::unexpected(failure(Kind::closed, "Transport closed"));
  if (auto a = answer_in(body, *id, form)) return std::move(*a);
  return std::unexpected(failure(Kind::other, "Unexpected response type"));
}

std::expected<std::shared_ptr<ClientSession>, ClientFailure> ClientSession::open(ClientOptions options,
                                                                                 milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto left = [&] {
    return std::max(milliseconds(1),
                    std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()));
  };
  std::shared_ptr<ClientSession> session(new ClientSession(std::move(options)));

  Value params = Value::object();
  params["protocolVersion"] = std::string(kLatestInitializeVersion);
  params["capabilities"] = Value::object();
  params["clientInfo"] = {{"name", session->options_.client_name}, {"version", session->options_.client_version}};
  Value init = {{"jsonrpc", "2.0"}, {"id", session->next_id_++}, {"method", "initialize"}, {"params", params}};

  auto answer = session->exchange(init, left(), &session->session_id_);
  if (!answer) return std::unexpected(std::move(answer.error()));
  Value& result = *answer;
  auto version = result.is_object() ? result.find("protocolVersion") : result.end();
  if (!result.is_object() || version == result.end() || !version->is_string())
    return std::unexpected(failure(ClientFailure::Kind::other, "Unexpected response type"));
  session->protocol_version_ = version->get<std::string>();
  session->server_info_ = std::move(result);

  Value initialized = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
  auto sent = session->exchange(initialized, left());
  if (!sent) return std::unexpected(std::move(sent.error()));
  return session;
}

ClientSession::~ClientSession() {
  if (session_id_.empty()) return;
  http::Request r;
  r.method = "DELETE";
  r.url = options_.url;
  r.headers = options_.headers;
  r.headers.emplace_back("mcp-session-id", session_id_);
  if (!protocol_version_.empty()) r.headers.emplace_back("mcp-protocol-version", protocol_version_);
  r.timeout = milliseconds(1000);
  r.direct = true;
  r.connect_timeout = milliseconds(1000);
  (void)http::send(r);
}

std::expected<Value, ClientFailure> ClientSession::request(const std::string& method, const Value& params,
                                                          ResultForm form) const {
  Value message = {{"jsonrpc", "2.0"}, {"id", next_id_++}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  return exchange(message, options_.request_timeout, nullptr, form);
}

}  // namespace qv::mcp
