/*
 * Translates core errors into the API's own kinds, and those kinds into a wire name, an HTTP
 * status and a JSON body. The two switches over ApiErrorKind must stay in step, so that body and
 * status describe the same failure.
 */
#include "agents/host/api_error.h"

#include "mcp/json_writer.h"

namespace qv::host {

std::string_view wire_name(ApiErrorKind kind) {
  switch (kind) {
    case ApiErrorKind::not_found: return "not_found";
    case ApiErrorKind::access_denied: return "access_denied";
    case ApiErrorKind::invalid: return "invalid";
    case ApiErrorKind::conflict: return "conflict";
    case ApiErrorKind::unavailable: return "unavailable";
    case ApiErrorKind::failed: return "failed";
  }
  // Reached only by a value that no case names. The switch has no default, which lets a compiler
  // warn when a new kind isn't handled.
  return "failed";
}

unsigned http_status(ApiErrorKind kind) {
  switch (kind) {
    case ApiErrorKind::not_found: return 404;
    case ApiErrorKind::access_denied: return 403;
    case ApiErrorKind::invalid: return 400;
    case ApiErrorKind::conflict: return 409;
    case ApiErrorKind::unavailable: return 503;
    case ApiErrorKind::failed: return 500;
  }
  return 500;
}

std::string to_json(const ApiError& error) {
  json::Value v = json::Value::object();
  v["kind"] = std::string(wire_name(error.kind));
  v["error"] = error.error;
  return json::write_compact(v);
}

// Starts from failed, so a core kind not listed ends as status 500. No core kind maps to conflict
// here.
ApiError api_error_from(const CoreError& error) {
  using K = CoreError::Kind;
  ApiErrorKind kind = ApiErrorKind::failed;
  switch (error.kind()) {
    case K::NotFound: kind = ApiErrorKind::not_found; break;
    case K::AccessDenied: kind = ApiErrorKind::access_denied; break;
    case K::Frontmatter:
    case K::InvalidPath:
    // The two cases above fall through to this one, so a malformed front matter is answered with
    // 400 just like a bad path.
    case K::Invalid: kind = ApiErrorKind::invalid; break;
    case K::IndexTooNew: kind = ApiErrorKind::unavailable; break;
    default: break;
  }
  return {kind, error.message()};
}

}  // namespace qv::host
