/*
 * Reads JSON values straight from a json::Reader, so that an error carries the place the reader
 * had reached. object walks a record and hands each known key's value to that key's reader, one
 * level deeper; the scalar readers take a whole value and then check its kind and range. Every
 * reader must consume exactly its own value, because the next one starts where it stopped. The
 * first failure ends the read and is passed up unchanged.
 */
#include "agents/client/decode.h"

#include <limits>

#include "mcp/json_fields.h"

namespace qv::client::decode {

namespace {

// Reads the whole value at the reader's place and checks it with a json_fields reader; its
// refusal is placed just after the value.
template <typename T, typename Check>
Read<T> scalar(json::Reader& r, Check check) {
  auto v = r.nested_value();
  if (!v) return std::unexpected(v.error());
  auto checked = check(*v);
  if (!checked) return std::unexpected(r.error(checked.error()));
  return std::move(*checked);
}

}  // namespace

// The value is read first, so one that is itself malformed reports its syntax error and not the
// mismatch of kind.
json::ReadError wrong_kind(json::Reader& r, std::string_view expecting) {
  auto v = r.nested_value();
  if (!v) return v.error();
  return r.error(json::invalid_type(*v, expecting));
}

Read<void> check_depth(json::Reader& r, int depth) {
  // whole starts at 1, so containers nested exactly kMaxDepth deep still pass and the next level
  // is refused before it is entered.
  if (depth > json::kMaxDepth) return std::unexpected(r.peek_error("recursion limit exceeded"));
  return {};
}

Read<void> object(json::Reader& r, int depth, std::string_view expecting, std::span<const Key> keys) {
  if (auto deep = check_depth(r, depth); !deep) return deep;
  if (r.peek() != '{') return std::unexpected(wrong_kind(r, expecting));
  // One flag per entry of keys, by position; it serves both the duplicate check and the search for
  // missing keys.
  std::vector<bool> seen(keys.size());
  auto read = r.members([&](std::string key) -> Read<void> {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].name != key) continue;
      // Refused before the value is read, which puts the error at the repeated key.
      if (seen[i]) return std::unexpected(r.error("duplicate field `" + key + "`"));
      seen[i] = true;
      if (auto colon = r.colon(); !colon) return colon;
      return keys[i].read(r, depth + 1);
    }
    if (auto colon = r.colon(); !colon) return colon;
    auto skipped = r.nested_value();  // a key this record does not know, with its whole value
    if (!skipped) return std::unexpected(skipped.error());
    return {};
  });
  if (!read) return read;
  // Runs after the whole object was read, so a fault inside a value is reported ahead of a missing
  // key.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i].required && !seen[i]) return std::unexpected(r.error(json::missing_field(keys[i].name)));
  }
  return {};
}

Read<std::string> string(json::Reader& r, int) { return scalar<std::string>(r, json::read_string); }
Read<bool> boolean(json::Reader& r, int) { return scalar<bool>(r, json::read_bool); }

Read<std::uint64_t> u64(json::Reader& r, int) {
  return scalar<std::uint64_t>(
      r, [](const json::Value& v) { return json::read_unsigned(v, std::numeric_limits<std::uint64_t>::max(), "u64"); });
}

Read<std::uint32_t> u32(json::Reader& r, int) {
  return scalar<std::uint32_t>(r, [](const json::Value& v) -> std::expected<std::uint32_t, std::string> {
    // The range is checked before the cast, so 4294967296 is refused and does not wrap to 0.
    auto n = json::read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!n) return std::unexpected(n.error());
    return static_cast<std::uint32_t>(*n);
  });
}

Read<std::int64_t> i64(json::Reader& r, int) { return scalar<std::int64_t>(r, json::read_i64); }
Read<double> f64(json::Reader& r, int) { return scalar<double>(r, json::read_f64); }

Read<Folder> folder(json::Reader& r, int) {
  return scalar<Folder>(r, [](const json::Value& v) -> std::expected<Folder, std::string> {
    auto name = json::read_string(v);
    if (!name) return std::unexpected(name.error());
    for (Folder f : {Folder::memory, Folder::decisions, Folder::facts, Folder::assets, Folder::user}) {
      // The match is exact, without trimming or folding case. A new folder must be added to the
      // loop and to the message below.
      if (*name == folder_name(f)) return f;
    }
    return std::unexpected("unknown variant `" + *name +
                           "`, expected one of `memory`, `decisions`, `facts`, `assets`, `user`");
  });
}

Read<std::vector<std::string>> strings(json::Reader& r, int depth) {
  return list<std::string>(r, depth, string);
}

Read<void> null(json::Reader& r, int) {
  auto v = r.nested_value();
  if (!v) return std::unexpected(v.error());
  if (!v->is_null()) return std::unexpected(r.error(json::invalid_type(*v, "unit")));
  return {};
}

}  // namespace qv::client::decode
