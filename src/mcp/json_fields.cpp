/*
 * Turns already parsed JSON values into C++ strings, booleans, numbers and lists, or into a
 * sentence saying why the value was refused. Each reader tests the value's kind before taking it
 * out; on a mismatch it hands the value to invalid_type or invalid_value, which put describe's
 * wording of it in front of what was wanted. A wrong kind is an invalid type, a right kind outside
 * its range an invalid value. No state is kept between calls.
 */
#include "mcp/json_fields.h"

#include <fmt/format.h>

#include "mcp/json_writer.h"

namespace qv::json {

namespace {

// A string as a debug text: in double quotes, with `"`, `\` and control characters escaped.
std::string debug_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F)
          out += fmt::format("\\u{{{:x}}}", u);
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_float:
      return fmt::format("floating point `{}`", format_double(v.get<double>()));
    case Value::value_t::string: return "string " + debug_string(v.get_ref<const std::string&>());
    case Value::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string invalid_type(const Value& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

std::string missing_field(std::string_view name) { return fmt::format("missing field `{}`", name); }

std::expected<std::string, std::string> read_string(const Value& v) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::expected<bool, std::string> read_bool(const Value& v) {
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

std::expected<std::uint64_t, std::string> read_unsigned(const Value& v, std::uint64_t max,
                                                        std::string_view name) {
  // This test must come first, because is_number_integer is also true for unsigned values. It
  // relies on the reader storing non-negative integers as unsigned. With a `max` of 4294967295,
  // 4294967296 is an invalid value, while 1.0 is an invalid type.
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > max) return std::unexpected(invalid_value(v, name));
    return v.get<std::uint64_t>();
  }
  if (v.is_number_integer()) return std::unexpected(invalid_value(v, name));  // negative
  return std::unexpected(invalid_type(v, name));
}

std::expected<std::int64_t, std::string> read_i64(const Value& v) {
  if (v.is_number_unsigned()) {
    // Compared as unsigned, before the cast: 9223372036854775808 would otherwise come out
    // negative.
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::unexpected(invalid_value(v, "i64"));
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::unexpected(invalid_type(v, "i64"));
}

std::expected<double, std::string> read_f64(const Value& v) {
  // True for all three number kinds; an integer beyond 2^53 may be rounded by the conversion.
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  return v.get<double>();
}

std::expected<std::vector<std::string>, std::string> read_string_list(const Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& element : v) {
    // The first element that is not a string ends the reading and drops those gathered so far. The
    // text names the element but not its index.
    auto s = read_string(element);
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace qv::json
