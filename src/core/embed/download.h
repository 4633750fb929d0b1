// Verified download of the embedding model into the model hub's cache layout. Every file is
// pinned by revision, size and SHA-256; it is fetched into blobs/ as "<sha256>.incomplete"
// (resumed with a Range request when the host allows it), checked, renamed to its blob and only
// then linked into snapshots/<revision>/. Nothing unchecked ever becomes part of a snapshot.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace qv::embed {

struct PinnedFile {
  std::string path;    // inside the repository, "/" separated
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
};

struct ModelManifest {
  std::string repo;      // "owner/name" on the model host
  std::string revision;  // the commit the files were pinned at
  std::vector<PinnedFile> files;
};

// The manifest of the production model: the repository at a fixed revision, six files whose
// sizes add up to kModelBytes.
const ModelManifest& pinned_manifest();

struct DownloadOptions {
  // Base address of the model host; https, or http to a loopback address only.
  std::string host = "https://huggingface.co";
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // A transfer slower than `low_speed_bytes` per second for this long is abandoned (and
  // resumed by the next attempt), so a stalled host cannot hang a loader for ever.
  std::chrono::milliseconds stall_timeout = std::chrono::seconds(60);
  long low_speed_bytes = 1024;
};

// The options of this process: the host from QUILLVANE_MODEL_HOST when set, else the default.
DownloadOptions download_options_from_env();

// Whether files may be fetched from the model host at `base`: https, or plain http to this
// machine only (tests and local mirrors). The refusal names the address without user
// information or query.
Status check_model_host(const std::string& base);

// Fetches the files of `manifest` that the snapshot lacks into `model_folder`, one downloader
// per folder at a time (an flock; a second one waits). Errors are Embedding in one line naming
// the file, its address (without user information or query) and the reason: an HTTP or
// transfer failure, a size mismatch, a checksum mismatch (the bytes stay as the .incomplete
// blob, unlinked, and are checked again rather than fetched again until someone deletes them);
// or a refused address or a file-system failure.
Status download_model(const std::filesystem::path& model_folder, const ModelManifest& manifest,
                      const DownloadOptions& options);

}  // namespace qv::embed
