/*
 * Maps each byte of a path either to itself or to a three-character escape, and reverses that in a
 * single pass that gives up at the first malformed escape.
 */
#include "agents/host/percent.h"

#include "base/utf8.h"

namespace qv::host {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '%' must stay out of this set: a literal one becomes "%25", so decoding cannot mistake it for an
// escape.
bool kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '.' || c == '/' || c == ':' || c == '\\' || c == '_' || c == '~';
}

}  // namespace

std::string percent_encode(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    bool edge_space = c == ' ' && (i == 0 || i + 1 == path.size());
    if (kept(c) && !edge_space) {
      out += c;
    } else {
      // Where char is signed, byte 0xC3 would be negative and index before kHex; unsigned, it
      // gives 12 and 3, hence "%C3".
      auto u = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::optional<std::string> percent_decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    if (value.size() - i < 3) return std::nullopt;  // "%" needs two more bytes
    int hi = hex_value(value[i + 1]), lo = hex_value(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // Checked only once whole, since one character may span escapes, as in "%C3%A9".
  if (!utf8::valid(out)) return std::nullopt;
  return out;
}

}  // namespace qv::host
