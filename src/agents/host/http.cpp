#include "agents/host/http.h"

#include <algorithm>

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

}  // namespace qv::host
