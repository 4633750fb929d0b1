#include "agents/host/http.h"

#include <algorithm>

#include <fmt/format.h>

namespace qv::host {

bool ascii_iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::string_view> Request::header(std::string_view name) const {
  for (const auto& h : headers())
    if (ascii_iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

void append_chunk(std::string& out, std::string_view chunk) {
  if (chunk.empty()) return;
  out += fmt::format("{:x}\r\n", chunk.size());
  out += chunk;
  out += "\r\n";
}

}  // namespace qv::host
