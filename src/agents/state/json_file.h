// The one read and the one write of every small JSON file of the agents code: state files shared
// between processes (server.json, presence files, agents.json, daily counts, update-check.json)
// and the harness configuration files that set-up edits. Records are read by one set of rules
// (object or array form, exact keys, unknown keys skipped, a key given twice refused, required
// keys reported by name) with the reader's exact messages and positions.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "mcp/json_reader.h"

namespace qv::lib {

// One file as the two operations see it. `trailing_newline` is false for the state files and
// true for harness configuration files; reading ignores it.
struct JsonFile {
  std::filesystem::path path;
  bool trailing_newline = false;
};

// One field of a record. `read` takes the field's value (never called for null on an optional
// field) and returns the refusal text ("invalid type: ..., expected a string").
struct RecordField {
  std::string_view name;
  bool required;   // object form: absence is "missing field"
  bool may_trail;  // array form: may be left off the end
  std::function<std::expected<void, std::string>(const json::Value&)> read;
};

// Reads a whole text as the record `record` ("Sent", "Endpoint", ...) by the record rules;
// refusals carry the reader's position.
std::expected<void, json::ReadError> read_record(std::string_view text, std::string_view record,
                                                 std::span<const RecordField> fields);

// Field readers for the usual kinds; an optional field takes null as none.
RecordField text_field(std::string_view name, std::string& out);
RecordField optional_text_field(std::string_view name, std::optional<std::string>& out, bool may_trail);
RecordField u32_field(std::string_view name, std::uint32_t& out, bool required);
RecordField bool_field(std::string_view name, bool& out, bool required);

// How one type travels through these files: `read` a whole text, `write` the JSON value.
// Record types specialise it; json::Value (any JSON value) and JsonObject come with it.
template <typename T>
struct JsonCodec;

// A JSON object that keeps its members' order: the harness configuration files.
struct JsonObject {
  json::Value value = json::Value::object();
};

template <>
struct JsonCodec<json::Value> {
  static std::expected<json::Value, json::ReadError> read(std::string_view text);
  static json::Value write(const json::Value& v) { return v; }
};

template <>
struct JsonCodec<JsonObject> {
  static std::expected<JsonObject, json::ReadError> read(std::string_view text);
  static json::Value write(const JsonObject& o) { return o.value; }
};

// The file's text; none when it or a folder on its path is missing, or when it is empty or
// only white space. Errors: FileError::Read (not UTF-8 included).
std::expected<std::optional<std::string>, FileError> read_json_text(const JsonFile& file);
// The value pretty-printed (two spaces), a line feed when the file wants one, through the atomic
// write (missing folders made, mode and owner kept). Errors: FileError::Write.
std::expected<void, FileError> write_json_value(const JsonFile& file, const json::Value& value);

// The record of a file, none for a missing or blank file, or FileError::Read / Invalid.
template <typename T>
std::expected<std::optional<T>, FileError> read_json(const JsonFile& file) {
  auto text = read_json_text(file);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::nullopt;
  auto record = JsonCodec<T>::read(**text);
  if (!record) return std::unexpected(FileError::invalid(file.path.string(), record.error().text()));
  return std::optional<T>(std::move(*record));
}

// Any JSON value of a file; null when it is missing, blank, unreadable or not JSON (for readers
// that only look, such as the doctor).
json::Value read_json_or_null(const std::filesystem::path& path);

// Replaces the file whole with the record. Errors: FileError::Write.
template <typename T>
std::expected<void, FileError> write_json(const JsonFile& file, const T& record) {
  return write_json_value(file, JsonCodec<T>::write(record));
}

}  // namespace qv::lib
