// Strict reading of the host's reply records, one key at a time, so that a fault is reported
// where it is: a key given twice (even with the same value), a value of the wrong kind, an
// integer with a fraction or out of range, a folder name outside the five, a missing required
// key (the first in the record's order), text after the value. Keys a record does not know are
// skipped with their whole value. Messages are the JSON reader's, with line and column.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/access.h"
#include "mcp/json_reader.h"

namespace qv::client::decode {

template <typename T>
using Read = std::expected<T, json::ReadError>;

// A reader of one value at the reader's place; `depth` is the value's nesting level.
template <typename T>
using ValueReader = std::function<Read<T>(json::Reader&, int depth)>;

// One key of a record: its name, whether it must occur, and what reads its value.
struct Key {
  std::string_view name;
  bool required;
  std::function<Read<void>(json::Reader&, int depth)> read;
};

// An object by `keys`; `expecting` names it in a refusal of another kind ("struct NoteSummary").
Read<void> object(json::Reader& r, int depth, std::string_view expecting, std::span<const Key> keys);

Read<std::string> string(json::Reader& r, int depth);
Read<bool> boolean(json::Reader& r, int depth);
Read<std::uint64_t> u64(json::Reader& r, int depth);
Read<std::uint32_t> u32(json::Reader& r, int depth);
Read<std::int64_t> i64(json::Reader& r, int depth);
Read<double> f64(json::Reader& r, int depth);  // any number; integers converted
Read<Folder> folder(json::Reader& r, int depth);
Read<std::vector<std::string>> strings(json::Reader& r, int depth);
// JSON null, and nothing else.
Read<void> null(json::Reader& r, int depth);

// An array, each element read by `element`.
template <typename T>
Read<std::vector<T>> list(json::Reader& r, int depth, const ValueReader<T>& element);
// null (none) or a value read by `inner`.
template <typename T>
Read<std::optional<T>> optional(json::Reader& r, int depth, const ValueReader<T>& inner);

// The common reading of a whole body: one value, then only white space. The error text is the
// reader's message with " at line <l> column <c>".
template <typename T>
std::expected<T, std::string> whole(std::string_view body, const ValueReader<T>& read);

// --- implementation of the templates ---

// Refuses a value of another kind than `expecting` at the reader's place (reading it first).
json::ReadError wrong_kind(json::Reader& r, std::string_view expecting);
Read<void> check_depth(json::Reader& r, int depth);

template <typename T>
Read<std::vector<T>> list(json::Reader& r, int depth, const ValueReader<T>& element) {
  if (auto deep = check_depth(r, depth); !deep) return std::unexpected(deep.error());
  if (r.peek() != '[') return std::unexpected(wrong_kind(r, "a sequence"));
  std::vector<T> out;
  auto read = r.elements([&](std::size_t) -> Read<void> {
    auto v = element(r, depth + 1);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

template <typename T>
Read<std::optional<T>> optional(json::Reader& r, int depth, const ValueReader<T>& inner) {
  if (r.peek() == 'n') {
    if (auto n = null(r, depth); !n) return std::unexpected(n.error());
    return std::optional<T>();
  }
  auto v = inner(r, depth);
  if (!v) return std::unexpected(v.error());
  return std::optional<T>(std::move(*v));
}

template <typename T>
std::expected<T, std::string> whole(std::string_view body, const ValueReader<T>& read) {
  json::Reader r(body);
  auto v = read(r, 1);
  if (!v) return std::unexpected(v.error().text());
  if (auto end = r.end(); !end) return std::unexpected(end.error().text());
  return std::move(*v);
}

}  // namespace qv::client::decode
