// Embedding throughput: texts per second through LocalEmbedder::embed_documents (prompt,
// tokenizer, batching, normalisation) against the bare ONNX Runtime session running the same
// pre-tokenized batches. The model is generated once (scripts/make-test-model.py) with the real
// Gemma 3 tokenizer and a few dense layers, so that both sides pay a real model call.
#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/embed/local_embedder.h"
#include "core/embed/model_files.h"
#include "core/embed/onnx_model.h"
#include "core/note/embed_texts.h"

namespace {

namespace fs = std::filesystem;
using qv::embed::LocalEmbedder;

// Two levels above this source file, as the compiler was given its path. A relative path would be
// looked up from the directory the benchmark runs in.
const fs::path kSource = fs::path(__FILE__).parent_path().parent_path();

// The generated model folder, made once per run and removed at exit.
struct ModelFolder {
  fs::path path;
  ModelFolder() {
    // The process id gives runs at the same time separate folders.
    path = fs::temp_directory_path() / ("quillvane-embed-bench-" + std::to_string(::getpid()));
    std::string command = "/usr/bin/python3 '" + (kSource / "scripts/make-test-model.py").string() + "' '" +
                          path.string() + "' --dim 128 --layers 8 --tokenizer '" +
                          (kSource / "deps/tokenizer-gemma3/package/models/tokenizer.json").string() + "' >/dev/null";
    // Construction goes on after a failure; the benchmarks then find no usable model and report
    // themselves as skipped.
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "embed_bench: model generation failed\n");
  }
  ~ModelFolder() {
    std::error_code ec;
    // The error_code overload reports a failed removal through `ec` rather than throwing out of
    // the destructor.
    fs::remove_all(path, ec);
  }
};

// The local static is built on the first call and shared from then on. The benchmarks call this
// ahead of their timed loops, so generation is not measured.
const ModelFolder& model_folder() {
  static const ModelFolder folder;
  return folder;
}

// Note-like chunks of 40 to 160 words.
std::vector<std::string> make_texts(std::size_t n) {
  static const char* kWords[] = {"the", "index", "keeps", "notes", "in", "step", "with", "files", "search",
                                 "ranks", "by", "meaning", "and", "keywords", "decision", "fact", "memory",
                                 "agent", "wrote", "Tuesday", "café", "über", "configuration", "release"};
  // A fixed seed and plain remainders, whose results the standard defines, give the three
  // benchmarks the same texts.
  std::mt19937 rng(42);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < n; ++i) {
    std::string t = "Project › Notes " + std::to_string(i) + "\n\n";
    // rng() % 121 is 0 to 120, hence 40 to 160 words.
    std::size_t words = 40 + rng() % 121;
    for (std::size_t w = 0; w < words; ++w) {
      t += kWords[rng() % std::size(kWords)];
      // Each 17th word (w = 16, 33, ...) ends a sentence and a line.
      t += w % 17 == 16 ? ".\n" : " ";
    }
    texts.push_back(std::move(t));
  }
  return texts;
}

// With batches of 32 this makes 8 full ones, so no short batch blurs the comparison.
constexpr std::size_t kTexts = 256;

void BM_EmbedDocuments(benchmark::State& state) {
  LocalEmbedder embedder(model_folder().path);
  const auto texts = make_texts(kTexts);
  // A call before the loop shows whether the model works and keeps the cost of first use out of
  // the timing.
  if (!embedder.embed_documents(std::vector<std::string>{"warm up"})) {
    state.SkipWithError("model did not load");
    return;
  }
  for (auto _ : state) {
    auto vectors = embedder.embed_documents(texts);
    benchmark::DoNotOptimize(vectors);
  }
  // Counts texts, not calls, so the rates of the three benchmarks compare directly.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTexts));
}

// The same batches of 32, tokenized beforehand, straight through an Ort::Session.
void BM_RawSession(benchmark::State& state) {
  auto snapshot = qv::embed::find_snapshot(model_folder().path);
  if (!snapshot) {
    state.SkipWithError("no model");
    return;
  }
  auto tokenizer = qv::embed::Tokenizer::from_file(*snapshot / qv::embed::kTokenizerFile);
  const auto prompted = qv::embed::document_prompts(make_texts(kTexts));
  std::vector<std::vector<std::int32_t>> rows;
  // Encoding happens here, before the loop, so the timed part holds padding and the model call but
  // no tokenizer work. The token limit is the embedder's own.
  for (const auto& t : prompted) rows.push_back(*tokenizer->encode(t, LocalEmbedder::kMaxTokens));
  const std::int64_t pad = tokenizer->pad_id();

  // Comes ahead of the Ort::Env below, the first Ort object this function makes.
  if (auto loaded = qv::embed::load_runtime(); !loaded) {
    state.SkipWithError(loaded.error().message().c_str());
    return;
  }
  Ort::Env env(ORT_LOGGING_LEVEL_ERROR, "bench");
  Ort::SessionOptions options;
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  Ort::Session session(env, (*snapshot / qv::embed::kOnnxFile).c_str(), options);
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  // The names pair with `values` by position: ids first, then mask.
  const char* inputs[] = {"input_ids", "attention_mask"};
  const char* output = "sentence_embedding";
  for (auto _ : state) {
    for (std::size_t from = 0; from < rows.size(); from += LocalEmbedder::kBatch) {
      const std::size_t to = std::min(rows.size(), from + LocalEmbedder::kBatch);
      std::size_t width = 0;
      // A batch is as wide as its longest row, so the padding cost depends on which texts share
      // it.
      for (std::size_t r = from; r < to; ++r) width = std::max(width, rows[r].size());
      // Both start out as all padding, and the real tokens are written over it. Rows of 3 and 5
      // tokens give width 5 and 10 slots; the second row begins at slot 5, and the first row's
      // mask reads 1 1 1 0 0.
      std::vector<std::int64_t> ids((to - from) * width, pad), mask((to - from) * width, 0);
      for (std::size_t r = from; r < to; ++r) {
        std::copy(rows[r].begin(), rows[r].end(), ids.begin() + static_cast<std::ptrdiff_t>((r - from) * width));
        std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>((r - from) * width), rows[r].size(), 1);
      }
      const std::int64_t shape[] = {static_cast<std::int64_t>(to - from), static_cast<std::int64_t>(width)};
      // The tensors refer to the vectors' memory without copying it, so `ids` and `mask` must stay
      // alive and unresized until Run returns.
      Ort::Value values[] = {Ort::Value::CreateTensor<std::int64_t>(memory, ids.data(), ids.size(), shape, 2),
                             Ort::Value::CreateTensor<std::int64_t>(memory, mask.data(), mask.size(), shape, 2)};
      auto out = session.Run(Ort::RunOptions{nullptr}, inputs, values, 2, &output, 1);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTexts));
}

// The tokenizer alone, for the share of the difference it explains.
void BM_Tokenize(benchmark::State& state) {
  auto snapshot = qv::embed::find_snapshot(model_folder().path);
  if (!snapshot) {
    state.SkipWithError("no model");
    return;
  }
  auto tokenizer = qv::embed::Tokenizer::from_file(*snapshot / qv::embed::kTokenizerFile);
  const auto prompted = qv::embed::document_prompts(make_texts(kTexts));
  for (auto _ : state) {
    // Texts are encoded one at a time on this thread, with the same prompts and limit as the rows
    // of BM_RawSession.
    for (const auto& t : prompted) benchmark::DoNotOptimize(tokenizer->encode(t, LocalEmbedder::kMaxTokens));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTexts));
}

// Real time is used because the runtime may compute on threads of its own, which the CPU time of
// the calling thread would miss.
BENCHMARK(BM_EmbedDocuments)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RawSession)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
