/*
 * Passes an HTTP body on as it arrives, as lines or as one string, and folds transport failures,
 * statuses, unreadable text and a handler's stop into one result.
 */
#include "agents/ask/line_exchange.h"

namespace qv::answers {

LineExchange exchange_lines(const http::Request& request, const LineStream::OnLine& on_line) {
  LineExchange out;
  LineStream lines;
  bool bad_text = false;
  auto result = http::exchange(request, [&](const http::Response& head, std::string_view piece) {
    out.status = head.status;
    if (!out.success()) {
      out.error_body.append(piece);
      return true;
    }
    // feed returns false for two reasons; only a set bad_text tells a broken line from a handler's
    // stop.
    if (lines.feed(piece, on_line)) return true;
    (lines.bad_text() ? bad_text : out.stopped) = true;
    return false;
  });
  if (!result) {
    out.failure = result.error().text;
    return out;
  }
  // When the callback never ran, this is the only place the status is set.
  out.status = result->status;
  if (bad_text) {
    out.failure = *lines.bad_text();
  } else if (out.success() && !out.stopped && !lines.finish(on_line)) {
    if (lines.bad_text()) out.failure = *lines.bad_text();
    else out.stopped = true;
  }
  return out;
}

WholeExchange exchange_whole(const http::Request& request) {
  WholeExchange out;
  auto result = http::exchange(request, [&](const http::Response& head, std::string_view piece) {
    out.status = head.status;
    out.body.append(piece);
    return true;
  });
  if (!result) out.failure = result.error().text;
  else out.status = result->status;
  return out;
}

}  // namespace qv::answers
