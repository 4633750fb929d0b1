#include "core/embed/local_embedder.h"

#include <cmath>
#include <future>
#include <iterator>
#include <system_error>

#include "core/embed/model_files.h"
#include "core/note/embed_texts.h"

namespace qv::embed {

Result<LoadedModel> load_model_files(const std::filesystem::path& model_folder, const ModelManifest& manifest,
                                     const DownloadOptions& download) {
  auto snapshot = find_snapshot(model_folder);
  if (!snapshot) {
    QV_TRY_VOID(download_model(model_folder, manifest, download));
    snapshot = find_snapshot(model_folder);
    if (!snapshot) return fail(CoreError::embedding("the embedding model is not downloaded"));
  }
  auto tokenizer = Tokenizer::from_file(*snapshot / kTokenizerFile);
  if (!tokenizer) return fail(CoreError::embedding("tokenizer.json: " + tokenizer.error().detail()));
  auto model = OnnxModel::load(*snapshot / kOnnxFile);
  if (!model) return fail(model.error());
  return LoadedModel{std::move(*tokenizer), std::move(*model)};
}

void normalize(Vector& v) {
  float sum = 0.0f;
  for (float x : v) sum += x * x;
  if (!(sum > 0.0f)) return;
  const float length = std::sqrt(sum);
  for (float& x : v) x /= length;
}

LocalEmbedder::LocalEmbedder(std::filesystem::path model_folder, LocalEmbedderOptions options)
    : folder_(std::move(model_folder)), options_(std::move(options)) {}

std::string LocalEmbedder::model_id() const { return "embeddinggemma-300m-onnx-q4"; }

Result<std::vector<Vector>> LocalEmbedder::embed_documents(std::span<const std::string> texts) {
  return embed_texts(document_prompts(texts), MayLoad::yes);
}

Result<Vector> LocalEmbedder::embed_query(std::string_view text) {
  const std::string prompted[] = {query_prompt(text)};
  auto vectors = QV_TRY(embed_texts(prompted, MayLoad::no));
  if (vectors.empty()) return fail(CoreError::embedding("empty embedding"));
  return std::move(vectors.back());
}

Result<std::vector<Vector>> LocalEmbedder::embed_terms(std::span<const std::string> terms) {
  return embed_texts(term_prompts(terms), MayLoad::yes);
}

Result<std::vector<Vector>> LocalEmbedder::embed_terms_if_loaded(std::span<const std::string> terms) {
  return embed_texts(term_prompts(terms), MayLoad::no);
}

bool LocalEmbedder::load_due(std::chrono::steady_clock::time_point now) const {
  if (!last_failure_ || now >= retry_at_) return true;
  // Files that another process (`quillvane model download`, a copy by hand) put in place are
  // worth a load at once; a few file checks cost nothing next to waiting up to an hour.
  return failed_for_files_ && find_snapshot(folder_).has_value();
}

Embedder::ModelState LocalEmbedder::model_state() {
  std::unique_lock lock(slot_mutex_, std::try_to_lock);
  if (!lock) return ModelState::waiting;
  if (slot_) return ModelState::loaded;
  return load_due(std::chrono::steady_clock::now()) ? ModelState::due : ModelState::waiting;
}

Status LocalEmbedder::load_locked() {
  auto now = std::chrono::steady_clock::now();
  if (!load_due(now)) return fail(*last_failure_);
  auto loaded = options_.load(folder_);
  if (!loaded) {
    failed_for_files_ = !find_snapshot(folder_).has_value();
    auto error = loaded.error();
    // Every failure carries the Embedding kind, so the display reads "embedding failed: ..."
    // once, whatever layer the loader's error came from.
    if (error.kind() != CoreError::Kind::Embedding) error = CoreError::embedding(error.message());
    pause_ = last_failure_ ? std::min(pause_ * 2, options_.retry_max) : options_.retry_after;
    retry_at_ = now + pause_;
    last_failure_ = error;
    return fail(std::move(error));
  }
  slot_.emplace(std::move(*loaded));
  last_failure_.reset();
  return {};
}

namespace {

// Runs `f(arg)` on a thread of its own, or later on the caller's when no thread can be had.
template <typename F>
auto start(F f, std::size_t arg) {
  try {
    return std::async(std::launch::async, f, arg);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, f, arg);
  }
}

}  // namespace

Result<std::vector<Vector>> LocalEmbedder::embed_texts(std::span<const std::string> prompted, MayLoad may_load) {
  std::unique_lock lock(slot_mutex_, std::defer_lock);
  if (may_load == MayLoad::yes) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return fail(CoreError::not_ready());
  }
  if (!slot_) {
    if (may_load == MayLoad::no) return fail(CoreError::not_ready());
    QV_TRY_VOID(load_locked());
  }
  // The next batch is tokenized while the model runs the current one, in a few parts at once
  // (the tokenizer is thread-safe), so the tokenizer costs little beyond the model's own time.
  using Rows = std::vector<std::vector<std::int32_t>>;
  const LoadedModel& loaded = *slot_;
  auto tokenize_range = [&loaded, prompted](std::size_t from, std::size_t to) -> Result<Rows> {
    Rows rows;
    for (std::size_t i = from; i < to; ++i) {
      auto ids = loaded.tokenizer.encode(prompted[i], kMaxTokens);
      if (!ids) return fail(CoreError::embedding(ids.error().detail()));
      rows.push_back(std::move(*ids));
    }
    return rows;
  };
  auto tokenize = [&tokenize_range, prompted](std::size_t from) -> Result<Rows> {
    constexpr std::size_t kParts = 4;
    const std::size_t to = std::min(prompted.size(), from + kBatch);
    const std::size_t step = (to - from + kParts - 1) / kParts;
    std::vector<std::future<Result<Rows>>> parts;
    for (std::size_t at = from + step; at < to; at += step) {
      auto part = [&tokenize_range, at, to, step](std::size_t) { return tokenize_range(at, std::min(to, at + step)); };
      parts.push_back(start(part, 0));
    }
    Rows rows = QV_TRY(tokenize_range(from, std::min(to, from + step)));
    for (auto& part : parts) {
      Rows more = QV_TRY(part.get());
      std::move(more.begin(), more.end(), std::back_inserter(rows));
    }
    return rows;
  };
  std::vector<Vector> out;
  out.reserve(prompted.size());
  std::future<Result<Rows>> next = std::async(std::launch::deferred, tokenize, 0);
  for (std::size_t from = 0; from < prompted.size(); from += kBatch) {
    Rows rows = QV_TRY(next.get());
    if (from + kBatch < prompted.size()) next = start(tokenize, from + kBatch);
    // An early return waits for the running task: a std::async future blocks when dropped.
    auto vectors = QV_TRY(loaded.model.run(rows, loaded.tokenizer.pad_id()));
    for (auto& v : vectors) {
      normalize(v);
      out.push_back(std::move(v));
    }
  }
  return out;
}

}  // namespace qv::embed
