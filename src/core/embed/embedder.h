// The text embedder: the one way the rest of the engine reaches the embedding model. Texts go in
// plain (the kind's prompt is put in front inside), unit-length vectors of 32-bit floats come out.
// One embedder is created per process and shared by every cortex it serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace qv::embed {

using Vector = std::vector<float>;

// Thread-safe: every operation may be called from any thread. Calls that may load the model
// wait for the one model slot; the query-time calls only try it and answer NotReady instead.
class Embedder {
 public:
  virtual ~Embedder() = default;

  // A fixed text naming the model and its quantisation; stored in the index with its vectors.
  virtual std::string model_id() const = 0;
  // One vector per document text, in order. Loads the model when needed and waits for it.
  virtual Result<std::vector<Vector>> embed_documents(std::span<const std::string> texts) = 0;
  // The vector of one search query. Never loads the model and never waits: NotReady while the
  // model is unloaded or busy.
  virtual Result<Vector> embed_query(std::string_view text) = 0;
  // One vector per index term. Loads the model when needed and waits for it.
  virtual Result<std::vector<Vector>> embed_terms(std::span<const std::string> terms) = 0;
  // As embed_terms, but never loads and never waits (NotReady instead).
  virtual Result<std::vector<Vector>> embed_terms_if_loaded(std::span<const std::string> terms) = 0;

  // Where the model stands: loaded; due, when a loading call would try to load it now (no load
  // failed yet, the pause after a failure is over, or the model files have appeared since a
  // load failed for want of them); else waiting, as also while another call holds the model.
  // Never loads and never waits: an idle worker asks it to notice a model downloaded meanwhile.
  enum class ModelState { loaded, due, waiting };
  virtual ModelState model_state() { return ModelState::loaded; }
};

// The process's embedder, or null when QUILLVANE_EMBEDDINGS is "off" in any letter case.
// Touches no file and cannot fail; the model loads on the first call that may load it.
std::shared_ptr<Embedder> embedder_from_env();

// QUILLVANE_MODEL_DIR unchanged when set (even empty), else ${XDG_CACHE_HOME:-~/.cache}/quillvane/models.
std::filesystem::path model_dir();

// Bytes of the model downloaded so far and in total; `total` is always kModelBytes.
struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  bool operator==(const DownloadProgress&) const = default;
};

// Size of the whole model download: the three files the embedder uses and three small ones
// beside them (configuration and tokenizer settings).
inline constexpr std::uint64_t kModelBytes = 218'727'651;

// Nothing when a complete snapshot of the model is in `folder`, else how far a download got.
// Never fails: file-system errors count as absent or empty.
std::optional<DownloadProgress> find_model_files(const std::filesystem::path& folder);

}  // namespace qv::embed

namespace qv::index {

// Dot product in eight independent lanes (so the loop vectorises), then the tail; the order of
// additions is fixed so that every caller gets bit-identical scores.
float dot(std::span<const float> a, std::span<const float> b);

}  // namespace qv::index
