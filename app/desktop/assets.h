// The front-end the application carries inside itself: every file of the built page (or of the
// small bridge test page when no page is built), compressed one by one with Brotli at build
// time, looked up by path and decompressed per request; and the content security policy of the
// pages, which lets scripts run only from the application's own origin and the stored files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::app {

struct StoredAsset {
  const char* path;  // "/index.html"
  std::size_t offset;
  std::size_t packed_size;
  std::size_t size;
};

// Written by quillvane_pack_assets.
extern const unsigned char* const kAssetBlob;
extern const StoredAsset kStoredAssets[];  // sorted by path
extern const std::size_t kStoredAssetCount;
extern const char* const kScriptHashes[];  // "'sha256-...'", ends with nullptr

// The file's bytes; none when no stored file has that path ("/" is "/index.html").
std::optional<std::string> asset(std::string_view path);

// The content type of a path by its extension.
std::string_view content_type(std::string_view path);

// The policy sent with every page: "default-src 'self'; style-src 'self' 'unsafe-inline';
// img-src 'self' asset: data: blob:; font-src 'self' data:" and the scripts' hashes.
const std::string& content_security_policy();

}  // namespace qv::app
