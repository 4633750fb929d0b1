/*
 * Finds request headers and frames body chunks, working on text in memory only.
 */
#include "agents/host/http.h"

#include <fmt/format.h>

#include "base/ascii.h"

namespace qv::host {

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& h : headers())
    if (ascii::iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

void append_chunk(std::string& out, std::string_view chunk) {
  if (chunk.empty()) return;
  // The size is hexadecimal: 26 bytes are announced as 1a.
  out += fmt::format("{:x}\r\n", chunk.size());
  out += chunk;
  out += "\r\n";
}

}  // namespace qv::host
