/*
 * Runs a sentence-embedding graph on batches of token rows. load brings in the runtime through
 * load_runtime, opens a session and records which inputs the graph takes and in what order; run
 * builds padded tensors, feeds them in that order and cuts the output matrix into one vector per
 * row. The API table and the environment are shared by the whole process, and the table must be
 * set before any Ort object is made. Both methods turn the runtime's exceptions into Embedding
 * errors.
 */
#include "core/embed/onnx_model.h"

#include <dlfcn.h>
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shared_library.h"

namespace qv::embed {

namespace {

// The runtime is loaded on first use, not linked: a program that never embeds (embeddings off,
// no model yet, the tray) then maps none of its twenty megabytes, and one on a machine without
// it still starts and searches by keyword. It stays loaded for the life of the process.
constexpr const char* kLibrary = "libonnxruntime.so.1";

Status load_runtime_once() {
  std::string reason;
  void* library = platform::open_shared_library(kLibrary, reason);
  if (library == nullptr) return fail(CoreError::embedding("couldn't load ONNX Runtime: " + reason));
  using GetApiBase = const OrtApiBase* (*)();
  auto get_base = reinterpret_cast<GetApiBase>(dlsym(library, "OrtGetApiBase"));
  const OrtApiBase* base = get_base ? get_base() : nullptr;
  // Each lookup passes null on, so a missing symbol and a runtime that doesn't know
  // ORT_API_VERSION both end in the check below.
  const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
  if (api == nullptr) {
    dlclose(library);
    return fail(CoreError::embedding("the ONNX Runtime found is older than the one this program was built with"));
  }
  // The C++ wrappers call through this table, which points into the library; that is why the
  // handle is not closed on success.
  Ort::InitApi(api);
  return {};
}

// ONNX Runtime wants one environment per process, alive while any session is.
Ort::Env& environment() {
  // A local static is built at the first call, which load makes after the API table is set; a
  // global would be built too early.
  static Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "quillvane");
  return env;
}

enum class Input { ids, mask, types };

}  // namespace

struct OnnxModel::Impl {
  Ort::Session session{nullptr};
  // input_names and inputs run in parallel: entry i of both describes graph input i.
  std::vector<std::string> input_names;
  std::vector<Input> inputs;
  std::string output_name = "sentence_embedding";
};

OnnxModel::OnnxModel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
OnnxModel::OnnxModel(OnnxModel&&) noexcept = default;
OnnxModel& OnnxModel::operator=(OnnxModel&&) noexcept = default;
OnnxModel::~OnnxModel() = default;

Status load_runtime() {
  static std::once_flag once;
  static Status loaded;
  // Concurrent first callers wait here for the one attempt. A failure is kept as well, so a
  // missing library is not looked for again.
  std::call_once(once, [] { loaded = load_runtime_once(); });
  return loaded;
}

Result<OnnxModel> OnnxModel::load(const std::filesystem::path& onnx_file) {
  QV_TRY_VOID(load_runtime());
  try {
    auto impl = std::make_unique<Impl>();
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    impl->session = Ort::Session(environment(), onnx_file.c_str(), options);
    Ort::AllocatorWithDefaultOptions allocator;
    for (std::size_t i = 0; i < impl->session.GetInputCount(); ++i) {
      // The returned name frees itself at the end of the statement, so it is copied into a string.
      std::string name = impl->session.GetInputNameAllocated(i, allocator).get();
      if (name == "input_ids") impl->inputs.push_back(Input::ids);
      else if (name == "attention_mask") impl->inputs.push_back(Input::mask);
      else if (name == "token_type_ids") impl->inputs.push_back(Input::types);
      else return fail(CoreError::embedding("model input \"" + name + "\" is not supported"));
      impl->input_names.push_back(std::move(name));
    }
    bool has_output = false;
    for (std::size_t i = 0; i < impl->session.GetOutputCount(); ++i) {
      has_output |= impl->session.GetOutputNameAllocated(i, allocator).get() == impl->output_name;
    }
    if (!has_output) return fail(CoreError::embedding("model has no output \"sentence_embedding\""));
    return OnnxModel(std::move(impl));
  } catch (const Ort::Exception& e) {
    return fail(CoreError::embedding(e.what()));
  }
}

Result<std::vector<Vector>> OnnxModel::run(std::span<const std::vector<std::int32_t>> rows, std::int32_t pad_id) const {
  if (rows.empty()) return std::vector<Vector>{};
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  // At least one column, so a batch of empty rows still gives a tensor with elements, all padding
  // under a zero mask.
  width = std::max<std::size_t>(width, 1);
  const std::size_t height = rows.size();
  // Row-major buffers: rows {5, 6, 7} and {8} with pad 0 give ids 5 6 7 8 0 0 and mask 1 1 1 1 0
  // 0.
  std::vector<std::int64_t> ids(height * width, pad_id), mask(height * width, 0), types(height * width, 0);
  for (std::size_t r = 0; r < height; ++r) {
    std::copy(rows[r].begin(), rows[r].end(), ids.begin() + static_cast<std::ptrdiff_t>(r * width));
    // The mask follows the row's length, not its values, so a real token equal to pad_id still
    // counts.
    std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(r * width), rows[r].size(), 1);
  }
  try {
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::int64_t shape[] = {static_cast<std::int64_t>(height), static_cast<std::int64_t>(width)};
    std::vector<Ort::Value> values;
    std::vector<const char*> names;
    for (std::size_t i = 0; i < impl_->inputs.size(); ++i) {
      auto& data = impl_->inputs[i] == Input::ids ? ids : impl_->inputs[i] == Input::mask ? mask : types;
      // The tensor borrows the buffer instead of copying it, so ids, mask and types must stay
      // alive and unresized until Run returns.
      values.push_back(Ort::Value::CreateTensor<std::int64_t>(memory, data.data(), data.size(), shape, 2));
      names.push_back(impl_->input_names[i].c_str());
    }
    const char* output = impl_->output_name.c_str();
    auto outputs = impl_->session.Run(Ort::RunOptions{nullptr}, names.data(), values.data(), values.size(), &output, 1);
    auto info = outputs[0].GetTensorTypeAndShapeInfo();
    auto out_shape = info.GetShape();
    // The slicing below relies on this: float data, exactly one row per input and a positive
    // width.
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || out_shape.size() != 2 ||
        out_shape[0] != static_cast<std::int64_t>(height) || out_shape[1] <= 0) {
      return fail(CoreError::embedding("model output \"sentence_embedding\" has an unexpected shape"));
    }
    const auto dim = static_cast<std::size_t>(out_shape[1]);
    const float* data = outputs[0].GetTensorData<float>();
    std::vector<Vector> vectors;
    vectors.reserve(height);
    // Row r covers elements r * dim up to (r + 1) * dim; with dim 4, row 1 is elements 4 to 7.
    for (std::size_t r = 0; r < height; ++r) vectors.emplace_back(data + r * dim, data + (r + 1) * dim);
    return vectors;
  } catch (const Ort::Exception& e) {
    return fail(CoreError::embedding(e.what()));
  }
}

}  // namespace qv::embed
