// JSON text as this system writes it: compact for protocol messages, pretty (two spaces) for
// tool replies and state files. Only `"`, `\` and control characters are escaped; other bytes
// are written as they are. Numbers keep their kind; doubles take their shortest round-trip form.
#pragma once

#include <optional>
#include <string>

#include "mcp/json_reader.h"

namespace qv::json {

// The shortest text that reads back to the same double: "1.0", "0.85", "100.0", "1e-7", "1e16",
// "1.5e300"; "null" for a value that is not finite.
std::string format_double(double v);

// The value, or null for none: how records write their absent optional fields.
template <typename T>
Value or_null(const std::optional<T>& v) {
  return v ? Value(*v) : Value(nullptr);
}

// A JSON text carried in a Value and written out by both writers as it stands: an answer passed
// on from another server without being read into values and written again. `text` must be one
// whole JSON value, as Reader::nested_text checks it; one with a line break in it is read into a
// value instead. Held as a binary value of its own subtype, it is opaque to anything but the
// writers.
Value verbatim(std::string_view text);

// One line, no spaces.
std::string write_compact(const Value& v);

// Two spaces per level, "key": value, "{}" and "[]" for empty containers, no final line break.
// Appends to `out` at nesting level `indent`.
void write_pretty(const Value& v, std::string& out, int indent = 0);
std::string write_pretty(const Value& v);

}  // namespace qv::json
