// The error body of every /api route: {"kind": ..., "error": ...}. The kind decides the status.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qv::host {

enum class ApiErrorKind { not_found, access_denied, invalid, conflict, unavailable, failed };

struct ApiError {
  ApiErrorKind kind = ApiErrorKind::failed;
  std::string error;  // one sentence for the user

  static ApiError make(ApiErrorKind kind, std::string error) { return {kind, std::move(error)}; }
  bool operator==(const ApiError&) const = default;
};

// "not_found", "access_denied", ...
std::string_view wire_name(ApiErrorKind kind);
// 404, 403, 400, 409, 503, 500.
unsigned http_status(ApiErrorKind kind);
// The compact JSON body, `kind` first.
std::string to_json(const ApiError& error);

// The API's reading of a core error: NotFound -> not_found, AccessDenied -> access_denied,
// Frontmatter/InvalidPath/Invalid -> invalid, IndexTooNew -> unavailable, everything else
// failed; the text is the error's display text.
ApiError api_error_from(const CoreError& error);

}  // namespace qv::host
