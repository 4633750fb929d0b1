// Reading member values of a parsed JSON object by kind, with the refusal texts that clients
// see: "invalid type: <found>, expected <wanted>", "invalid value: ...", "missing field `x`".
// Shared by the tool parameter records and the host's request readers.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/json_reader.h"

namespace qv::json {

// How a value is named in a refusal: "null", "boolean `true`", "integer `-1`",
// "floating point `5.0`", "string \"x\"" (escaped as a debug string), "sequence", "map".
std::string describe(const Value& v);

std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
// "missing field `<name>`"
std::string missing_field(std::string_view name);

// Readers of one value; each yields the value or the refusal text.
std::expected<std::string, std::string> read_string(const Value& v);   // "a string"
std::expected<bool, std::string> read_bool(const Value& v);            // "a boolean"
// A JSON integer from 0 to `max`; `name` is the type's short name in messages ("u64", "u32").
std::expected<std::uint64_t, std::string> read_unsigned(const Value& v, std::uint64_t max,
                                                        std::string_view name);
std::expected<std::int64_t, std::string> read_i64(const Value& v);     // "i64"
std::expected<double, std::string> read_f64(const Value& v);           // "f64"; integers convert
// An array of strings ("a sequence" for the array, "a string" for an element).
std::expected<std::vector<std::string>, std::string> read_string_list(const Value& v);

}  // namespace qv::json
