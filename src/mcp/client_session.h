// The client side of MCP over streamable HTTP, as `mcp serve` forwards its session to the shared
// host: a session opened by `initialize` and the initialized notification, its id carried in
// Mcp-Session-Id, each request one POST that accepts a JSON body or an event stream as answer,
// and a DELETE when the session is dropped. Connections are kept open and reused between POSTs;
// a failed request is still told apart by whether it may have reached the server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "mcp/http_client.h"
#include "mcp/jsonrpc.h"

namespace qv::mcp {

// How a request on the session failed.
struct ClientFailure {
  enum class Kind {
    reply,    // the server answered with a JSON-RPC error, held unchanged in `error`
    send,     // "Transport send error: ...": the request provably never reached the server
              // (no connection, not sent whole, or refused before any handling: session unknown)
    closed,   // "Transport closed": the exchange broke after the request may have been handled
    timeout,  // "request timeout after ...": no answer within the time limit
    other,    // "Unexpected response type", a refusal of the request by status, and the like
  };
  Kind kind = Kind::other;
  // What the session's own client is told: the server's reply unchanged, otherwise -32603 with
  // the failure's text and no data.
  RpcError error;

  // The two failures of the transport itself, after which the session is of no further use.
  bool transport() const { return kind == Kind::send || kind == Kind::closed; }
  // The server cannot have acted on the request.
  bool unsent() const { return kind == Kind::send; }
};

struct ClientOptions {
  std::string url;       // the server's MCP address, used exactly as given
  http::Headers headers;  // sent with every request of the session, in order
  std::string client_name = "quillvane";
  std::string client_version = "0.9.1";
  // Limit on each request after the handshake, from sending to the complete answer.
  std::chrono::milliseconds request_timeout{300'000};
};

// How a request's result comes back: read into values, or as the server wrote it, checked to be
// one whole JSON value and carried unread (json::verbatim), for a result passed on unchanged.
enum class ResultForm { value, verbatim };

class ClientSession {
 public:
  // Opens a session: `initialize`, then the initialized notification, both within `limit`.
  // Failures as ClientFailure: a refusal of `initialize` is `reply`, running out of time is
  // `timeout`.
  static std::expected<std::shared_ptr<ClientSession>, ClientFailure> open(ClientOptions options,
                                                                           std::chrono::milliseconds limit);
  // Ends the session on the server with a DELETE (given at most a second; its outcome is not
  // looked at).
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // Sends one request and waits for its answer: the result, or the failure. Thread-safe;
  // requests of one session run side by side.
  std::expected<Value, ClientFailure> request(const std::string& method, const Value& params,
                                              ResultForm form = ResultForm::value) const;

  // The result of `initialize` as the server gave it.
  const Value& server_info() const { return server_info_; }
  // The id the server gave the session; empty when it gave none.
  const std::string& session_id() const { return session_id_; }

 private:
  explicit ClientSession(ClientOptions options) : options_(std::move(options)) {}
  // One POST and its answer; `session_id` (when given) receives the id the answer's head carries.
  std::expected<Value, ClientFailure> exchange(const Value& message, std::chrono::milliseconds timeout,
                                               std::string* session_id = nullptr,
                                               ResultForm form = ResultForm::value) const;
  http::Request post(const Value& message, std::chrono::milliseconds timeout) const;

  ClientOptions options_;
  std::string session_id_;
  std::string protocol_version_;
  Value server_info_;
  mutable std::atomic<std::int64_t> next_id_{0};
};

}  // namespace qv::mcp
