/*
 * Sends one feedback message and turns the outcome into a sentence for the person. The command
 * builds the JSON body from its arguments, picks the address and calls the sending function, which
 * blocks until the exchange ends or its limit passes. Nothing is kept between calls.
 */
#include "desktop/feedback.h"

#include <cstdlib>

#include "agents/state/version.h"
#include "agents/update/http_agent.h"
#include "mcp/http_client.h"
#include "mcp/json_reader.h"

#ifndef QUILLVANE_FEEDBACK_URL
#define QUILLVANE_FEEDBACK_URL ""
#endif

namespace qv::desktop {
namespace {

constexpr const char* kNoReply = "Couldn't reach the feedback server. Are you online?";

}  // namespace

std::string feedback_body(const std::string& kind, const std::string& message, const std::optional<std::string>& contact,
                          std::string_view version) {
  json::Value body = json::Value::object();
  body["kind"] = kind;
  body["message"] = message;
  // The key is written even without a contact, as null, so the body has the same five members each
  // time.
  body["contact"] = contact ? json::Value(*contact) : json::Value(nullptr);
  body["version"] = std::string(version);
  body["os"] = "linux x86_64";
  return body.dump();
}

std::string feedback_address() {
  const char* set = std::getenv("QUILLVANE_FEEDBACK_URL");
  // A variable that is set but empty counts as unset.
  return set && *set ? set : QUILLVANE_FEEDBACK_URL;
}

std::expected<void, std::string> send_feedback(const std::string& address, const std::string& body,
                                               std::chrono::milliseconds limit) {
  // The message is the person's own words: it goes out encrypted, or stays on this machine.
  if (!update::address_allowed(address)) return std::unexpected(kNoReply);
  http::Request request;
  request.method = "POST";
  request.url = address;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body;
  request.timeout = limit;
  // Connecting may not take longer than the whole exchange: with a limit of 1 s, a longer connect
  // timeout is cut to 1 s.
  request.connect_timeout = std::min(request.connect_timeout, limit);
  auto reply = http::send(request);
  if (!reply) return std::unexpected(kNoReply);
  // Any 2xx status is success, and its body is not looked at.
  if (reply->status >= 200 && reply->status <= 299) return {};
  // A body that isn't JSON, isn't an object or has no text under error falls through to the
  // sentence with the status.
  if (auto parsed = json::parse(reply->body); parsed && parsed->is_object()) {
    if (auto error = parsed->find("error"); error != parsed->end() && error->is_string())
      return std::unexpected(error->get<std::string>());
  }
  return std::unexpected("The feedback server answered " + std::to_string(reply->status) + ".");
}

namespace commands {

Reply send_feedback(const CommandCall& call) {
  const std::string body = feedback_body(call.args.text("kind"), call.args.text("message"),
                                         call.args.optional_text("contact"), lib::kVersion);
  // Qualified because the plain name would find this command, which hides the function of the
  // outer namespace.
  auto sent = desktop::send_feedback(feedback_address(), body);
  if (!sent) return Reply::error(sent.error());
  return Reply::null();
}

}  // namespace commands

}  // namespace qv::desktop
