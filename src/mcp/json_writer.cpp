/*
 * Turns a JSON value tree into text by appending to one string, either on one line or indented.
 * Both layouts walk containers recursively and hand other values to the same scalar writer, so
 * strings and numbers look alike in each. A ready-made JSON text can travel in the tree as a
 * tagged binary value, which the scalar writer knows by its subtype and copies out unchanged.
 */
#include "mcp/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/byte_scan.h"

namespace qv::json {

namespace {

// Marks the binary values that hold a JSON text to be written as it stands.
constexpr std::uint64_t kVerbatimSubtype = 0x7176;

}  // namespace

// The result owns its data, so `text` need not outlive the call. A text without a line break keeps
// its own spacing, even inside pretty output; one with a break is laid out anew by whichever
// writer prints it.
Value verbatim(std::string_view text) {
  // A line break in a JSON text can only be white space between its tokens: such a text is read
  // into a value, so that the compact form stays on one line (a client's transport reads one
  // message per line, and a line break left in would split it).
  if (bytes::find_line_break(text) != text.size()) return *parse(text);
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return Value::binary(std::vector<std::uint8_t>(data, data + text.size()), kVerbatimSubtype);
}

// Takes digits and exponent from to_chars and sets the point itself: plain notation for magnitudes
// from 0.00001 to below 1e16, exponent notation outside. Zero has digits "0" and kk 1, hence
// "0.0".
std::string format_double(double v) {
  if (!std::isfinite(v)) return "null";
  // Scientific form of the shortest round-trip digits: "d.ddde±XX".
  char buf[64];
  // The longest such form, as in "-1.7976931348623157e+308", has 24 characters, so the buffer
  // suffices. No terminating null is written, hence the length from res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int length = static_cast<int>(digits.size());
  int kk = exp10 + 1;  // the value is 0.digits × 10^kk
  // A whole number: 100.0 arrives as "1e+02", so digits "1" and kk 3 give "1", two zeros and ".0",
  // which keeps it a double for a reader.
  if (length <= kk && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // 0.05 has digits "5" and kk -1, so one zero goes between the point and the digits.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    // One digit now stands before the point, so the exponent is one less than kk: 1e-7 has kk -6
    // and ends in "e-7".
    out += std::to_string(kk - 1);
  }
  return out;
}

namespace {

void write_string(const std::string& s, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A run of characters written as they are goes over at once.
    const std::size_t end = plain_run_end(s, i);
    if (end > i) {
      out.append(s, i, end - i);
      i = end;
      if (i == s.size()) break;
    }
    const char c = s[i];
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // below.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Containers must be dealt with before the call: an object or array here would come out as null.
void write_scalar(const Value& v, std::string& out) {
  switch (v.type()) {
    case Value::value_t::null: out += "null"; break;
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); break;
    case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); break;
    case Value::value_t::number_float: out += format_double(v.get<double>()); break;
    case Value::value_t::string: write_string(v.get_ref<const std::string&>(), out); break;
    case Value::value_t::binary:
      if (const auto& bytes = v.get_binary(); bytes.has_subtype() && bytes.subtype() == kVerbatimSubtype) {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        break;
      }
      out += "null";
      break;
    default: out += "null"; break;  // other binary and discarded values never occur in our records
  }
}

void newline(std::string& out, int indent) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * 2, ' ');
}

void write_compact_to(const Value& v, std::string& out) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : v.items()) {
      if (!first) out += ',';
      first = false;
      write_string(key, out);
      out += ':';
      write_compact_to(member, out);
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : v) {
      if (!first) out += ',';
      first = false;
      write_compact_to(element, out);
    }
    out += ']';
  } else {
    write_scalar(v, out);
  }
}

}  // namespace

std::string write_compact(const Value& v) {
  std::string out;
  write_compact_to(v, out);
  return out;
}

// The opening bracket gets no indent, because the caller has already written the line start or the
// key before it; `indent` places the closing one. Empty containers fail the first two tests, which
// would put a line break between their brackets.
void write_pretty(const Value& v, std::string& out, int indent) {
  if (v.is_object() && !v.empty()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : v.items()) {
      if (!first) out += ',';
      first = false;
      newline(out, indent + 1);
      write_string(key, out);
      out += ": ";
      write_pretty(member, out, indent + 1);
    }
    newline(out, indent);
    out += '}';
  } else if (v.is_array() && !v.empty()) {
    out += '[';
    bool first = true;
    for (const auto& element : v) {
      if (!first) out += ',';
      first = false;
      newline(out, indent + 1);
      write_pretty(element, out, indent + 1);
    }
    newline(out, indent);
    out += ']';
  } else if (v.is_object()) {
    out += "{}";
  } else if (v.is_array()) {
    out += "[]";
  } else {
    write_scalar(v, out);
  }
}

std::string write_pretty(const Value& v) {
  std::string out;
  out.reserve(128);
  write_pretty(v, out, 0);
  return out;
}

}  // namespace qv::json
