/*
 * Reads and writes whole JSON files and turns their text into typed records. A record is described
 * by a list of RecordField readers bound to the caller's variables; read_record walks the text
 * once and hands the value of a known field to its reader. File reads go through read_json_text,
 * which separates an absent or blank file from one that can't be read, before a JsonCodec parses
 * the text. Writing prints the value into one string first and then replaces the file with it.
 */
#include "agents/state/json_file.h"

#include <fmt/format.h>

#include <vector>

#include "base/atomic_write.h"
#include "base/read_file.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "mcp/json_fields.h"
#include "mcp/json_writer.h"

namespace qv::lib {

namespace {

using Refusal = std::expected<void, json::ReadError>;

bool blank(std::string_view text) { return unicode::trim(text).empty(); }

// Keeps the refusal grammatical: 1 gives "1 element", 0 gives "0 elements".
std::string elements_text(std::size_t n) { return n == 1 ? "1 element" : fmt::format("{} elements", n); }

}  // namespace

// Values are stored as they are met, so after a refusal some of the caller's variables may already
// be overwritten; use them only on success.
Refusal read_record(std::string_view text, std::string_view record, std::span<const RecordField> fields) {
  const std::string expecting = fmt::format("struct {}", record);
  json::Reader r(text);
  int c = r.peek();
  if (c == '{') {
    std::vector<bool> seen(fields.size(), false);
    auto read = r.members([&](std::string key) -> Refusal {
      if (auto sep = r.colon(); !sep) return sep;
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (key != fields[i].name) continue;
        // Refused before the second value is read, so the caller's variable keeps the first one.
        if (seen[i]) return std::unexpected(r.error(fmt::format("duplicate field `{}`", key)));
        seen[i] = true;
        auto v = r.nested_value();
        if (!v) return std::unexpected(v.error());
        if (auto ok = fields[i].read(*v); !ok) return std::unexpected(r.error(ok.error()));
        return {};
      }
      // The value of an unknown key is still parsed, to get past it and to refuse broken JSON
      // inside it.
      auto skipped = r.nested_value();
      if (!skipped) return std::unexpected(skipped.error());
      return {};
    });
    if (!read) return read;
    // Runs once the object is closed; when several required keys are absent, the first in `fields`
    // order is named.
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required) return std::unexpected(r.error(json::missing_field(fields[i].name)));
    }
  } else if (c == '[') {
    std::size_t count = 0;
    auto read = r.elements([&](std::size_t i) -> Refusal {
      // Elements are matched to fields by position, so one beyond the last field has no reader.
      if (i >= fields.size()) return std::unexpected(r.peek_error("trailing characters"));
      auto v = r.nested_value();
      if (!v) return std::unexpected(v.error());
      if (auto ok = fields[i].read(*v); !ok) return std::unexpected(r.error(ok.error()));
      count = i + 1;
      return {};
    });
    if (!read) return read;
    // Only the first field left off is asked, so fields that may trail belong together at the end.
    // With three fields, one element and a second field that may not trail, the text is "invalid
    // length 1, expected struct Sent with 3 elements" for the record "Sent".
    if (count < fields.size() && !fields[count].may_trail) {
      return std::unexpected(r.error(fmt::format("invalid length {}, expected {} with {}", count, expecting,
                                                 elements_text(fields.size()))));
    }
  } else {
    // The value is parsed before its type is refused, so broken JSON gives its syntax error
    // instead.
    auto v = r.value();
    if (!v) return std::unexpected(v.error());
    return std::unexpected(r.error(json::invalid_type(*v, expecting)));
  }
  return r.end();
}

// `out` is captured by reference and must outlive the returned field; the other field makers do
// the same.
RecordField text_field(std::string_view name, std::string& out) {
  return {name, true, false, [&out](const json::Value& v) -> std::expected<void, std::string> {
            auto s = json::read_string(v);
            if (!s) return std::unexpected(s.error());
            out = std::move(*s);
            return {};
          }};
}

RecordField optional_text_field(std::string_view name, std::optional<std::string>& out, bool may_trail) {
  return {name, false, may_trail, [&out](const json::Value& v) -> std::expected<void, std::string> {
            // read_record passes null on like other values, so it is this test that turns it into
            // none.
            if (v.is_null()) {
              out.reset();
              return {};
            }
            auto s = json::read_string(v);
            if (!s) return std::unexpected(s.error());
            out = std::move(*s);
            return {};
          }};
}

// One flag sets both forms: a field that isn't required may be absent from an object or left off
// an array, and `out` then keeps the value the caller gave it.
RecordField u32_field(std::string_view name, std::uint32_t& out, bool required) {
  return {name, required, !required, [&out](const json::Value& v) -> std::expected<void, std::string> {
            auto n = json::read_unsigned(v, 0xFFFFFFFFu, "u32");
            if (!n) return std::unexpected(n.error());
            out = static_cast<std::uint32_t>(*n);
            return {};
          }};
}

RecordField bool_field(std::string_view name, bool& out, bool required) {
  return {name, required, !required, [&out](const json::Value& v) -> std::expected<void, std::string> {
            auto b = json::read_bool(v);
            if (!b) return std::unexpected(b.error());
            out = *b;
            return {};
          }};
}

std::expected<json::Value, json::ReadError> JsonCodec<json::Value>::read(std::string_view text) {
  return json::parse(text);
}

std::expected<JsonObject, json::ReadError> JsonCodec<JsonObject>::read(std::string_view text) {
  json::Reader r(text);
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  // Tested before r.end(), so an array followed by stray text is reported as the wrong type.
  if (!v->is_object()) return std::unexpected(r.error(json::invalid_type(*v, "a map")));
  if (auto end = r.end(); !end) return std::unexpected(end.error());
  return JsonObject{std::move(*v)};
}

std::expected<std::optional<std::string>, FileError> read_json_text(const JsonFile& file) {
  auto bytes = read_file(file.path);
  if (!bytes) {
    if (bytes.error().kind == IoKind::not_found) return std::nullopt;
    return std::unexpected(FileError::read(file.path.string(), bytes.error()));
  }
  if (!utf8::valid(*bytes)) {
    return std::unexpected(
        FileError::read(file.path.string(), IoError{IoKind::invalid_data, "stream did not contain valid UTF-8"}));
  }
  if (blank(*bytes)) return std::nullopt;
  return std::optional<std::string>(std::move(*bytes));
}

json::Value read_json_or_null(const std::filesystem::path& path) {
  auto read = read_json<json::Value>({path, false});
  // A file holding a plain `null` gives the same result as these failures.
  if (!read || !*read) return nullptr;
  return std::move(**read);
}

std::expected<void, FileError> write_json_value(const JsonFile& file, const json::Value& value) {
  std::string text;
  text.reserve(128);
  json::write_pretty(value, text);
  if (file.trailing_newline) text += '\n';
  if (auto written = write_atomic(file.path, text); !written) {
    return std::unexpected(FileError::write(file.path.string(), written.error()));
  }
  return {};
}

}  // namespace qv::lib
