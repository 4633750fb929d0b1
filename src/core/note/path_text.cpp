#include "core/note/path_text.h"

#include "base/unicode.h"
#include "base/utf8.h"

namespace qv::core {
namespace {

// decode_at reports a broken byte as U+FFFD of length 1; a real U+FFFD takes three bytes.
bool broken(const unicode::Decoded& d) { return d.ch == U'\uFFFD' && d.len == 1; }

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  if (utf8::valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t i = 0; i < bytes.size();) {
    auto d = unicode::decode_at(bytes, i);
    if (broken(d)) {
      unicode::append_utf8(out, U'\uFFFD');
    } else {
      out.append(bytes.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

std::string path_text(const std::filesystem::path& p) { return lossy_utf8(p.native()); }

}  // namespace qv::core
