/*
 * Sorts a failed reply from the host into a client error and turns that error into display text or
 * a core error. The body is tried as an error record first, and the HTTP status decides only when
 * it is none. What matches neither counts as unreachable.
 */
#include "agents/client/error.h"

#include <array>

#include "core/note/path_text.h"
#include "mcp/json_reader.h"

namespace qv::client {

std::string Error::text() const {
  if (kind == Kind::api) return api.error;
  return "couldn't reach Quillvane's engine: " + detail;
}

std::optional<host::ApiError> read_api_error(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value& v = *parsed;
  auto kind = v.find("kind");
  auto error = v.find("error");
  // Both values must be strings before get_ref and get below read them as such.
  if (kind == v.end() || error == v.end() || !kind->is_string() || !error->is_string()) return std::nullopt;
  static constexpr std::array kinds = {host::ApiErrorKind::not_found, host::ApiErrorKind::access_denied,
                                       host::ApiErrorKind::invalid,   host::ApiErrorKind::conflict,
                                       host::ApiErrorKind::unavailable, host::ApiErrorKind::failed};
  for (auto k : kinds) {
    if (kind->get_ref<const std::string&>() == host::wire_name(k)) return host::ApiError{k, error->get<std::string>()};
  }
  // A kind outside the six names counts as no record, so response_error falls back to the status.
  return std::nullopt;
}

Error response_error(long status, std::string_view body) {
  if (auto record = read_api_error(body)) return Error::from_api(std::move(*record));
  std::string text = core::lossy_utf8(body);
  if (status == 401) return Error::from_api({host::ApiErrorKind::access_denied, std::move(text)});
  if (status == 404) return Error::from_api({host::ApiErrorKind::not_found, std::move(text)});
  // Status 500 with body "oops" gives the detail "500 oops", which text() puts after its prefix.
  return Error::unreachable(std::to_string(status) + " " + text);
}

CoreError to_core_error(const Error& error) {
  // Tested first because api holds no host record for this kind.
  if (error.kind == Error::Kind::unreachable) return CoreError::remote(error.text());
  switch (error.api.kind) {
    case host::ApiErrorKind::not_found: return CoreError::not_found(error.api.error);
    case host::ApiErrorKind::access_denied: return CoreError::access_denied(error.api.error);
    case host::ApiErrorKind::invalid: return CoreError::invalid(error.api.error);
    // Conflict, unavailable and failed end here.
    default: return CoreError::remote(error.api.error);
  }
}

}  // namespace qv::client
