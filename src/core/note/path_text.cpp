#include "core/note/path_text.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace qv::core {
namespace {

// decode_at reports a broken byte as U+FFFD of length 1; a real U+FFFD takes three bytes.
bool broken(const unicode::Decoded& d) { return d.ch == U'\uFFFD' && d.len == 1; }

// `bytes` with every byte that does not start a valid UTF-8 sequence written by `write`.
template <typename Write>
std::string with_broken_bytes(std::string_view bytes, Write write) {
  if (utf8::valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = unicode::decode_at(bytes, i);
    if (broken(d)) {
      write(out, static_cast<unsigned char>(bytes[i]));
    } else {
      out.append(bytes.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  return with_broken_bytes(bytes, [](std::string& out, unsigned char) { unicode::append_utf8(out, U'\uFFFD'); });
}

std::string escaped_utf8(std::string_view bytes) {
  return with_broken_bytes(bytes, [](std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  });
}

std::string path_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

}  // namespace qv::core
