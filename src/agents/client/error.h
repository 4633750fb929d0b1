// The error of every engine-client operation: the host refused with its error record, or the
// host could not be reached (no host, a failed start, a broken exchange, a reply that does not
// read). Commands show its text form; the answer loop sees it as a core error.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "agents/host/api_error.h"
#include "base/error.h"

namespace qv::client {

struct Error {
  enum class Kind { api, unreachable };
  Kind kind = Kind::unreachable;
  host::ApiError api;  // api: the host's record
  std::string detail;  // unreachable: what went wrong

  static Error from_api(host::ApiError e) { return {Kind::api, std::move(e), {}}; }
  static Error unreachable(std::string text) { return {Kind::unreachable, {}, std::move(text)}; }

  // api: the host's text alone; unreachable: "couldn't reach Quillvane's engine: " + detail.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// The error record of a reply body: an object with `kind` (one of the six names) and `error`,
// other keys ignored, nothing after it. None for anything else.
std::optional<host::ApiError> read_api_error(std::string_view body);

// The error for a reply whose status is outside 200 to 299: its error record when the body is
// one, whatever the status; else 401 gives access_denied and 404 not_found with the body as
// text (not UTF-8 replaced); any other status is unreachable "<status> <text>".
Error response_error(long status, std::string_view body);

// For the answer loop: not_found, access_denied and invalid become NotFound, AccessDenied and
// Invalid with the host's text; the other kinds Remote with the host's text; unreachable
// becomes Remote with the whole text form.
CoreError to_core_error(const Error& error);

}  // namespace qv::client
