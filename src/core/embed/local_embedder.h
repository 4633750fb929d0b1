// The embedder over the local EmbeddingGemma model: one model slot per process, loaded on the
// first call that may load it and kept until the embedder goes.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/embed/download.h"
#include "core/embed/embedder.h"
#include "core/embed/onnx_model.h"
#include "core/embed/tokenizer.h"

namespace qv::embed {

struct LoadedModel {
  Tokenizer tokenizer;
  OnnxModel model;
};

// Finds a complete snapshot in the model folder (no network is touched when there is one),
// otherwise downloads the manifest's files first, then loads the tokenizer and the graph.
Result<LoadedModel> load_model_files(const std::filesystem::path& model_folder,
                                     const ModelManifest& manifest = pinned_manifest(),
                                     const DownloadOptions& download = download_options_from_env());

struct LocalEmbedderOptions {
  // How the model is loaded; load_model_files unless a test replaces it.
  std::function<Result<LoadedModel>(const std::filesystem::path&)> load = [](const std::filesystem::path& folder) {
    return load_model_files(folder);
  };
  // After a failed load, loading calls answer the same error without trying again for this
  // long; the pause doubles with each further failure up to `retry_max`. A missing model thus
  // costs one download attempt a minute at most, not one per embedding pass. The pause ends
  // early once the model files appear in the folder.
  std::chrono::milliseconds retry_after = std::chrono::minutes(1);
  std::chrono::milliseconds retry_max = std::chrono::hours(1);
};

class LocalEmbedder final : public Embedder {
 public:
  static constexpr std::size_t kBatch = 32;
  static constexpr std::size_t kMaxTokens = 512;

  explicit LocalEmbedder(std::filesystem::path model_folder, LocalEmbedderOptions options = {});

  std::string model_id() const override;
  Result<std::vector<Vector>> embed_documents(std::span<const std::string> texts) override;
  Result<Vector> embed_query(std::string_view text) override;
  Result<std::vector<Vector>> embed_terms(std::span<const std::string> terms) override;
  Result<std::vector<Vector>> embed_terms_if_loaded(std::span<const std::string> terms) override;
  ModelState model_state() override;

  const std::filesystem::path& model_folder() const { return folder_; }

 private:
  enum class MayLoad { yes, no };
  Result<std::vector<Vector>> embed_texts(std::span<const std::string> prompted, MayLoad may_load);
  Status load_locked();
  bool load_due(std::chrono::steady_clock::time_point now) const;

  const std::filesystem::path folder_;
  const LocalEmbedderOptions options_;
  std::mutex slot_mutex_;  // guards everything below
  std::optional<LoadedModel> slot_;
  std::optional<CoreError> last_failure_;
  std::chrono::steady_clock::time_point retry_at_{};
  std::chrono::milliseconds pause_{0};
  bool failed_for_files_ = false;  // the last failure found no complete snapshot in the folder
};

// Scales a vector to Euclidean length 1; a vector whose sum of squares is not positive (all
// zeros, or not a number) is left as it is.
void normalize(Vector& v);

}  // namespace qv::embed
