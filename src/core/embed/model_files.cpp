/*
 * Tells from the folder tree alone whether a model is complete or how far its download got. Blob
 * sizes are added up only when find_snapshot finds no revision with every needed file.
 */
#include "core/embed/model_files.h"

#include <system_error>

#include "core/embed/embedder.h"

namespace qv::embed {

namespace fs = std::filesystem;

std::optional<fs::path> find_snapshot(const fs::path& model_folder) {
  std::error_code ec;
  fs::directory_iterator it(model_folder / kRepoFolder / "snapshots", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& revision = it->path();
    bool complete = true;
    for (auto rel : kModelFiles) {
      std::error_code file_ec;
      // This follows links, so an entry whose blob is gone counts as missing.
      complete = complete && fs::is_regular_file(revision / rel, file_ec);
    }
    if (complete) return revision;
  }
  return std::nullopt;
}

std::optional<DownloadProgress> find_model_files(const fs::path& folder) {
  if (find_snapshot(folder)) return std::nullopt;
  DownloadProgress progress{0, kModelBytes};
  std::error_code ec;
  fs::directory_iterator it(folder / kRepoFolder / "blobs", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code entry_ec;
    // Only regular files count; links and folders are 0 (symlink_status does not follow).
    if (!it->is_symlink(entry_ec) && it->is_regular_file(entry_ec)) {
      // Blobs still named .incomplete count too, so the figure grows while a file arrives.
      auto size = it->file_size(entry_ec);
      // A failed file_size returns the largest uintmax_t, which would wrap the sum.
      if (!entry_ec) progress.downloaded += size;
    }
  }
  return progress;
}

}  // namespace qv::embed
