// Looking into the loosely shaped JSON that model back ends stream: a member by its path of
// object keys, or nothing when any step is missing or not an object, so a reader never fails on
// a shape it does not know.
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "mcp/json_reader.h"

namespace qv::answers {

inline const json::Value* json_at(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* at = &v;
  for (auto key : path) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// The string at the path; none when missing or not a string.
inline std::optional<std::string_view> string_at(const json::Value& v, std::initializer_list<std::string_view> path) {
  const json::Value* at = json_at(v, path);
  if (!at || !at->is_string()) return std::nullopt;
  return std::string_view(at->get_ref<const std::string&>());
}

}  // namespace qv::answers
