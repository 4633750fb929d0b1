// The front-end a window program carries inside itself: every file of its built pages (the
// desktop application's, or the tray's), compressed one by one with Brotli at build time, looked
// up by path and decompressed per request; and the content security policy of the pages, which
// lets scripts run only from the program's own origin and the stored files. Each program links
// the table quillvane_pack_assets wrote for it.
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

// The policy sent with the program's pages: `head`, then "script-src 'self'" with the stored
// scripts' hashes, then `tail` ("; style-src ...").
std::string policy_with_scripts(std::string_view head, std::string_view tail);

}  // namespace qv::app
