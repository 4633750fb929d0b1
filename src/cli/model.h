// `quillvane model`: where the search model stands on this computer; `quillvane model download`:
// fetching it at once (through the embedder's own verified download) while a thread shows how
// far the cache has got. Also the folder of the desktop application's dictation models.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/error_output.h"
#include "cli/progress.h"
#include "core/embed/embedder.h"

namespace qv::cli {

// `quillvane model`, or `quillvane model download` when `download`. Results on standard output.
Outcome model(bool download);

// What `quillvane model` says of the search model in `folder`, given what
// embed::find_model_files reports for it; the folder is grey when `colour`.
std::string model_state_text(const std::optional<embed::DownloadProgress>& state, const std::filesystem::path& folder,
                             bool colour);

// How a search-model download shows itself (plain for `model download`, the prompt kit's in the
// init wizard).
class SearchModelReporter {
 public:
  virtual ~SearchModelReporter() = default;
  // The bytes stored in the cache and the expected total: once at the start, then from the
  // progress thread every half second while the model is incomplete.
  virtual void progress(std::uint64_t stored, std::uint64_t total) = 0;
  // The model was complete before anything started.
  virtual Outcome already(const std::filesystem::path& folder) = 0;
  // The model is in place and loads.
  virtual Outcome ready(const std::filesystem::path& folder) = 0;
  // The download failed; its error is shown next.
  virtual void stopped() = 0;
};

// Fetches the search model into `folder` with `embedder` (none: semantic search is off): a batch
// of one document is embedded, which loads the model and so downloads every missing file, while
// a thread polls the cache for the reporter. Fails with "semantic search is off (...)", or with
// "downloading the search model" and the embedder's error as its cause; partial files stay in
// the cache for the next try.
Outcome download_search_model(const std::filesystem::path& folder, const std::shared_ptr<embed::Embedder>& embedder,
                              SearchModelReporter& reporter);

// The reporter of `model download`: progress on standard error, the closing line on standard
// output.
class PlainModelReporter final : public SearchModelReporter {
 public:
  PlainModelReporter(bool colour, ByteProgress drawing);
  void progress(std::uint64_t stored, std::uint64_t total) override;
  Outcome already(const std::filesystem::path& folder) override;
  Outcome ready(const std::filesystem::path& folder) override;
  void stopped() override;

 private:
  bool colour_;
  ByteProgress progress_;
  std::optional<std::uint64_t> total_;  // set once a progress was drawn
};

// The data folder's "models" folder, where the dictation model lives; none without a data folder.
std::optional<std::filesystem::path> dictation_models_folder();

}  // namespace qv::cli
