// One command being served: its checked arguments, the state and window shell it may use, and
// the reply it gives (a result's JSON, raw bytes, or one sentence for the user).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/http_client.h"
#include "mcp/json_reader.h"

namespace qv::desktop {

class AppState;
class WindowShell;
class Channel;

// A command's answer: the JSON text of its result, raw bytes (read_asset), or one sentence for
// the user.
struct Reply {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  std::string body;

  static Reply json_text(std::string text) { return {Kind::json, std::move(text)}; }
  static Reply json(const json::Value& value);
  static Reply null() { return {Kind::json, "null"}; }
  static Reply bytes(std::string data) { return {Kind::bytes, std::move(data)}; }
  static Reply error(std::string sentence) { return {Kind::error, std::move(sentence)}; }
  bool operator==(const Reply&) const = default;
};

// The arguments of one command after the dispatcher checked them against the signature: every
// required argument is there with the right kind, so the getters cannot fail.
class Args {
 public:
  explicit Args(const json::Value& object, WindowShell* shell) : object_(object), shell_(shell) {}
  std::string text(std::string_view key) const;
  std::optional<std::string> optional_text(std::string_view key) const;
  std::uint64_t number(std::string_view key) const;
  std::optional<std::uint64_t> optional_number(std::string_view key) const;
  bool boolean(std::string_view key) const;
  const json::Value& value(std::string_view key) const;  // null when absent
  std::shared_ptr<Channel> channel(std::string_view key) const;

 private:
  const json::Value& object_;
  WindowShell* shell_;
};

// One command being served.
struct CommandCall {
  AppState* state = nullptr;  // null only for commands that take no state
  WindowShell& shell;
  const Args& args;
  const std::optional<std::string>& body;  // import_asset: the raw request body
  const http::Headers& headers;            // import_asset: the raw request's headers
  // Its place in the order the invocations arrived (from 1): a larger one was asked for later,
  // whichever of them a worker happens to run first.
  std::uint64_t arrival = 0;
};

using Body = std::function<Reply(const CommandCall&)>;

// The channel number of a "__CHANNEL__:<n>" argument.
std::optional<std::uint64_t> channel_id(const json::Value& v);

}  // namespace qv::desktop
