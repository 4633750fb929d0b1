// One HTTP exchange whose answer is read line by line as it arrives: the streamed replies of the
// model back ends. Reports what happened in terms the back ends turn into their own sentences:
// no answer at all, an error status with its body, a stream that broke or went quiet, or the
// lines handed over until the handler stopped or the stream ended.
#pragma once

#include <optional>
#include <string>

#include "agents/ask/line_stream.h"
#include "mcp/http_client.h"

namespace qv::answers {

struct LineExchange {
  long status = 0;  // 0 when nothing came back
  bool success() const { return status >= 200 && status <= 299; }
  std::string error_body;  // the whole body of an answer with an error status
  // The exchange failed: the HTTP client's text (a stream that went quiet or was cancelled
  // included), or the text of a line that was not UTF-8. Lines handed over before stay.
  std::optional<std::string> failure;
  bool stopped = false;  // the line handler asked to stop
};

// Sends the request; lines of a success status go to `on_line` as they arrive.
LineExchange exchange_lines(const http::Request& request, const LineStream::OnLine& on_line);

// An exchange whose answer is read whole (model lists).
struct WholeExchange {
  long status = 0;  // 0 when nothing came back
  bool success() const { return status >= 200 && status <= 299; }
  std::string body;
  std::optional<std::string> failure;  // the HTTP client's text
};
WholeExchange exchange_whole(const http::Request& request);

}  // namespace qv::answers
