// A sentence-embedding model in ONNX form run with ONNX Runtime on the processor: rows of token
// ids in, the model's pooled "sentence_embedding" row per input out. ONNX Runtime stays out of
// this header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "base/error.h"
#include "core/embed/embedder.h"

namespace qv::embed {

// Loads ONNX Runtime (libonnxruntime.so.1, from the program's run path or the system's) once
// per process; later calls answer the first one's outcome. Errors are Embedding with the
// loader's text. OnnxModel::load calls it; so may code that uses the runtime's API itself.
Status load_runtime();

class OnnxModel {
 public:
  // Loads the graph (and its external data file beside it). Errors are Embedding with
  // ONNX Runtime's text; a graph asking for inputs we cannot fill is refused here.
  static Result<OnnxModel> load(const std::filesystem::path& onnx_file);

  OnnxModel(OnnxModel&&) noexcept;
  OnnxModel& operator=(OnnxModel&&) noexcept;
  ~OnnxModel();

  // One model call over the rows, padded to the longest with `pad_id` under a zero attention
  // mask. Returns one vector per row, as the model gives it (not normalised here).
  Result<std::vector<Vector>> run(std::span<const std::vector<std::int32_t>> rows, std::int32_t pad_id) const;

 private:
  struct Impl;
  explicit OnnxModel(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::embed
