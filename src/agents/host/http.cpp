#include "agents/host/http.h"

#include <algorithm>

namespace qv::host {

std::optional<std::string_view> Request::header(std::string_view name) const {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (const auto& h : headers()) {
    if (std::ranges::equal(h.name, name, [&](char a, char b) { return lower(a) == lower(b); })) {
      return std::string_view(h.value);
    }
  }
  return std::nullopt;
}

}  // namespace qv::host
