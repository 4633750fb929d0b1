/*
 * Turns one classified JSON-RPC message into at most one response. A Session routes each request:
 * `initialize` checks the client's details and stores them, while the other methods first settle
 * which protocol revision applies, from `_meta` or from those stored details, and are then
 * answered here or handed to the ToolServer. Failures travel as RpcError values up to handle(),
 * which pairs them with the request id and turns exceptions into errors too. The mutex guards the
 * stored peer details alone, so the ToolServer runs with no session lock held and may serve
 * several requests at once.
 */
#include "mcp/server.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "mcp/json_fields.h"

namespace qv::mcp {

namespace {

constexpr int kUnsupportedVersion = -32022;

bool known_version(std::string_view v) {
  return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), v) != kProtocolVersions.end();
}

Value supported_versions() {
  Value list = Value::array();
  for (auto v : kProtocolVersions) list.push_back(std::string(v));
  return list;
}

Value capabilities() {
  Value c = Value::object();
  c["tools"] = Value::object();
  return c;
}

// Client capabilities: an object whose known members, when given, are objects.
bool reads_as_client_capabilities(const Value& v) {
  // Members outside the list are ignored and a null member counts as not given:
  // {"roots":null,"other":1} passes, {"roots":true} does not.
  if (!v.is_object()) return false;
  for (const char* key : {"experimental", "roots", "sampling", "elicitation", "tasks", "extensions"}) {
    auto it = v.find(key);
    if (it != v.end() && !it->is_object() && !it->is_null()) return false;
  }
  return true;
}

RpcError method_not_found(const std::string& method) {
  return {rpc_code::kMethodNotFound, method, {}};
}

RpcError invalid_params(std::string message) {
  return {rpc_code::kInvalidParams, std::move(message), {}};
}

// Moves the name and version out of `id` but leaves its instructions, which both callers move out
// themselves afterwards.
Value server_info_member(ServerIdentity& id) {
  Value info = Value::object();
  info["name"] = std::move(id.name);
  info["version"] = std::move(id.version);
  return info;
}

Value empty_list(const char* key) {
  Value v = Value::object();
  v[key] = Value::array();
  return v;
}

}  // namespace

std::expected<Value, RpcError> ToolServer::list_tools_request(const Value&) const {
  Value r = Value::object();
  r["tools"] = list_tools();
  return r;
}

std::expected<Value, RpcError> ToolServer::call_tool_request(const std::string& name, const Value& arguments,
                                                             const Value&) const {
  return call_tool(name, arguments);
}

std::string_view negotiate_version(std::string_view requested) {
  // String order is date order here, so the first test also shuts out the newest revision, which
  // is known but not offered over `initialize`. "2025-06-18" is answered with itself; "2026-07-28"
  // and an unknown "2024-01-01" both get "2025-11-25". The loop returns the array's own entry
  // instead of `requested`, so the result stays valid after the caller's string is gone.
  if (requested < kStatelessVersion && known_version(requested)) {
    for (auto v : kProtocolVersions)
      if (v == requested) return v;
  }
  return kLatestInitializeVersion;
}

std::optional<Value> Session::handle_value(const Value& message) {
  auto m = classify(message);
  // The error of classify() is already a whole response, so it goes out as it is, without passing
  // through handle().
  if (!m) return std::move(m.error());
  return handle(*m);
}

std::optional<Value> Session::handle(const Message& message) {
  const auto* request = std::get_if<Request>(&message);
  if (!request) return std::nullopt;  // notifications and client replies are not acted on
  std::expected<Value, RpcError> outcome;
  // An exception from a ToolServer ends here as an internal error carrying its text, so the client
  // still gets an answer under its request id and the serving thread goes on.
  try {
    outcome = answer(*request);
  } catch (const std::exception& e) {
    outcome = std::unexpected(RpcError{rpc_code::kInternalError, e.what(), {}});
  }
  if (!outcome) return error_response(request->id, outcome.error());
  return result_response(request->id, std::move(*outcome));
}

std::optional<PeerInfo> Session::peer() const {
  std::lock_guard lock(mutex_);
  return peer_;
}

Value Session::server_info(std::string_view protocol_version) const {
  ServerIdentity id = server_->identity();
  Value r = Value::object();
  r["protocolVersion"] = std::string(protocol_version);
  r["capabilities"] = capabilities();
  r["serverInfo"] = server_info_member(id);
  r["instructions"] = std::move(id.instructions);
  return r;
}

// Fills a local PeerInfo field by field and returns at the first fault, so a rejected `initialize`
// leaves the details of an earlier one in place. A later successful one replaces them.
std::expected<Value, RpcError> Session::initialize(const Value& params) {
  if (!params.is_object()) return std::unexpected(invalid_params(json::invalid_type(params, "struct InitializeRequestParams")));
  PeerInfo peer;
  auto version = params.find("protocolVersion");
  if (version == params.end()) return std::unexpected(invalid_params(json::missing_field("protocolVersion")));
  auto v = json::read_string(*version);
  if (!v) return std::unexpected(invalid_params(v.error()));
  peer.protocol_version = std::move(*v);
  auto caps = params.find("capabilities");
  if (caps == params.end()) return std::unexpected(invalid_params(json::missing_field("capabilities")));
  if (!reads_as_client_capabilities(*caps))
    return std::unexpected(invalid_params(json::invalid_type(*caps, "struct ClientCapabilities")));
  peer.capabilities = *caps;
  auto client = params.find("clientInfo");
  if (client == params.end()) return std::unexpected(invalid_params(json::missing_field("clientInfo")));
  if (!client->is_object())
    return std::unexpected(invalid_params(json::invalid_type(*client, "struct Implementation")));
  for (auto [key, slot] : {std::pair{"name", &peer.client_name}, std::pair{"version", &peer.client_version}}) {
    auto it = client->find(key);
    if (it == client->end()) return std::unexpected(invalid_params(json::missing_field(key)));
    auto s = json::read_string(*it);
    if (!s) return std::unexpected(invalid_params(s.error()));
    *slot = std::move(*s);
  }
  // Must come before the move below, which empties the string it reads. The view it returns points
  // into kProtocolVersions, so it survives that move.
  std::string_view negotiated = negotiate_version(peer.protocol_version);
  {
    std::lock_guard lock(mutex_);
    peer_ = std::move(peer);
  }
  return server_info(negotiated);
}

std::expected<Value, RpcError> Session::answer(const Request& request) {
  const std::string& method = request.method;
  if (method == "initialize") return initialize(request.params);

  // The revision in force: the one named in `_meta`, else the one asked for in `initialize`.
  const Value* meta = nullptr;
  if (request.params.is_object()) {
    auto it = request.params.find("_meta");
    // Points into `request.params`, which outlives this call. A `_meta` that is not an object is
    // treated as absent.
    if (it != request.params.end() && it->is_object()) meta = &*it;
  }
  std::optional<std::string> meta_version;
  if (meta) {
    auto it = meta->find(std::string(kMetaProtocolVersion));
    // A version that is not a string leaves `meta_version` empty. That alone is no error for most
    // methods; `server/discover` reports it in the check of required fields below.
    if (it != meta->end() && it->is_string()) meta_version = it->get<std::string>();
  }
  if (meta_version && !known_version(*meta_version)) {
    Value data = Value::object();
    data["requested"] = *meta_version;
    data["supported"] = supported_versions();
    return std::unexpected(RpcError{kUnsupportedVersion, "Unsupported protocol version", std::move(data)});
  }
  // `server/discover` needs the `_meta` fields whichever known revision it names, as a client may
  // send it before anything else. For other methods only the newest revision brings the check, and
  // then the version has already been read, so just the capabilities can be at fault. Faulty
  // fields are gathered first, so one error names them all.
  bool stateless = method == "server/discover" || meta_version == kStatelessVersion;
  if (stateless) {
    std::vector<std::string> bad;
    auto has = [&](std::string_view key, auto&& ok) {
      if (!meta) return false;
      auto it = meta->find(std::string(key));
      return it != meta->end() && ok(*it);
    };
    if (!has(kMetaProtocolVersion, [](const Value& v) { return v.is_string(); }))
      bad.emplace_back(kMetaProtocolVersion);
    if (!has(kMetaClientCapabilities, reads_as_client_capabilities))
      bad.emplace_back(kMetaClientCapabilities);
    if (!bad.empty())
      return std::unexpected(invalid_params(fmt::format(
          "request _meta is missing or has malformed required fields: {}", fmt::join(bad, ", "))));
  }
  std::optional<std::string> in_force = meta_version;
  if (!in_force) {
    // Another thread may be storing new details through `initialize`, so the version is copied out
    // under the lock.
    std::lock_guard lock(mutex_);
    if (peer_) in_force = peer_->protocol_version;
  }
  // True also when no revision is known: a `ping` sent before `initialize`, without `_meta`, gets
  // {}. A `ping` whose `_meta` passed the check for 2026-07-28 finds this false and is refused as
  // an unknown method.
  bool older = !stateless && (!in_force || *in_force < kStatelessVersion);

  if (method == "server/discover") {
    ServerIdentity id = server_->identity();
    Value r = Value::object();
    r["supportedVersions"] = supported_versions();
    r["capabilities"] = capabilities();
    r["serverInfo"] = server_info_member(id);
    r["instructions"] = std::move(id.instructions);
    // Caching hints, which clients of the newest revision require: the answer is always whole,
    // and it holds for this server only. Turning agents on or off, or another version, gives
    // the next server a different one, so a client keeps none of it for later.
    r["resultType"] = "complete";
    r["ttlMs"] = 0;
    r["cacheScope"] = "private";
    // Clients of the newest revision read who answered from the result's `_meta` (Codex shows
    // an empty version without it); older readers keep the member above.
    Value named = Value::object();
    // Copied, not moved, because the `serverInfo` member has to stay in the result too.
    named[std::string(kMetaServerInfo)] = r["serverInfo"];
    r["_meta"] = std::move(named);
    return r;
  }
  if (method == "ping") {
    if (!older) return std::unexpected(method_not_found(method));
    return Value::object();
  }
  if (method == "tools/list") return server_->list_tools_request(request.params);
  if (method == "tools/call") {
    const Value& p = request.params;
    if (!p.is_object()) return std::unexpected(invalid_params(json::invalid_type(p, "struct CallToolRequestParams")));
    auto name = p.find("name");
    if (name == p.end()) return std::unexpected(invalid_params(json::missing_field("name")));
    auto n = json::read_string(*name);
    if (!n) return std::unexpected(invalid_params(n.error()));
    Value arguments = Value::object();
    // Absent and null `arguments` both become {}, so call_tool can rely on an object; a list or a
    // string is refused before the tool runs.
    if (auto a = p.find("arguments"); a != p.end() && !a->is_null()) {
      if (!a->is_object()) return std::unexpected(invalid_params(json::invalid_type(*a, "a map")));
      arguments = *a;
    }
    return server_->call_tool_request(*n, arguments, p);
  }
  if (method == "prompts/list") return empty_list("prompts");
  if (method == "resources/list") return empty_list("resources");
  if (method == "resources/templates/list") return empty_list("resourceTemplates");
  if (method == "completion/complete") {
    Value r = Value::object();
    r["completion"] = empty_list("values");
    return r;
  }
  return std::unexpected(method_not_found(method));
}

}  // namespace qv::mcp
