/*
 * Finds a page file in the sorted table by binary search and decompresses it into a new string on
 * each call, so requests share no buffer. The content type comes from a separate suffix lookup
 * that never touches the table. The script policy is put together from the hash list linked in
 * with the files.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace qv::app {

std::optional<std::string> asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  const StoredAsset* end = kStoredAssets + kStoredAssetCount;
  // The search compares bytes, so the table must be sorted in plain byte order or stored files
  // would be missed.
  const StoredAsset* it = std::lower_bound(kStoredAssets, end, path, [](const StoredAsset& a, std::string_view p) {
    return std::string_view(a.path) < p;
  });
  if (it == end || std::string_view(it->path) != path) return std::nullopt;
  std::string out(it->size, '\0');
  size_t size = out.size();
  // size goes in as the room and comes out as the bytes written; a shorter result also counts as
  // no file.
  if (BrotliDecoderDecompress(it->packed_size, kAssetBlob + it->offset, &size,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != it->size) {
    return std::nullopt;
  }
  return out;
}

std::string_view content_type(std::string_view path) {
  struct Type {
    std::string_view ext, type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".json", "application/json"}, {".svg", "image/svg+xml"}, {".png", "image/png"},
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain; charset=utf-8"}, {".map", "application/json"},
  };
  for (const auto& t : kTypes) {
    if (path.ends_with(t.ext)) return t.type;
  }
  return "application/octet-stream";
}

std::string policy_with_scripts(std::string_view head, std::string_view tail) {
  std::string policy(head);
  policy += "script-src 'self'";
  for (const char* const* h = kScriptHashes; *h; ++h) {
    policy += ' ';
    policy += *h;
  }
  policy += tail;
  return policy;
}

}  // namespace qv::app
