/*
 * Reads the environment to decide whether the process embeds at all and where the model folder
 * lies, and supplies the dot product for scoring vectors. embedder_from_env passes the path from
 * model_dir to a LocalEmbedder unchecked, so a wrong folder shows only once a call looks for the
 * model.
 */
#include "core/embed/embedder.h"

#include <cstdlib>
#include <string_view>

#include "core/embed/local_embedder.h"
#include "core/folders.h"

namespace qv::embed {

namespace fs = std::filesystem;

std::shared_ptr<Embedder> embedder_from_env() {
  if (const char* value = std::getenv("QUILLVANE_EMBEDDINGS")) {
    std::string_view v(value);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (v.size() == 3 && lower(v[0]) == 'o' && lower(v[1]) == 'f' && lower(v[2]) == 'f') return nullptr;
  }
  return std::make_shared<LocalEmbedder>(model_dir());
}

fs::path model_dir() {
  if (const char* dir = std::getenv("QUILLVANE_MODEL_DIR")) return fs::path(dir);
  // An empty value counts as unset; used as it is, it would give a path relative to the working
  // directory.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != '\0') {
    return fs::path(cache) / "quillvane" / "models";
  }
  if (auto home = core::home_dir()) return *home / ".cache" / "quillvane" / "models";
  std::error_code ec;
  return fs::temp_directory_path(ec) / "quillvane" / "models";
}

}  // namespace qv::embed

namespace qv::index {

float dot(std::span<const float> a, std::span<const float> b) {
  const std::size_t blocks = std::min(a.size() / 8, b.size() / 8);
  float s[8] = {};
  for (std::size_t i = 0; i < blocks; ++i) {
    for (std::size_t k = 0; k < 8; ++k) s[k] += a[8 * i + k] * b[8 * i + k];
  }
  float total = blocks == 0 ? 0.0f : ((((((s[0] + s[1]) + s[2]) + s[3]) + s[4]) + s[5]) + s[6]) + s[7];
  // Two 19-float vectors give two blocks for indexes 0 to 15, and this tail of 3 adds 16 to 18.
  const std::size_t tail = std::min(a.size() % 8, b.size() % 8);
  const std::size_t a0 = 8 * (a.size() / 8), b0 = 8 * (b.size() / 8);
  float t = 0.0f;
  for (std::size_t i = 0; i < tail; ++i) t += a[a0 + i] * b[b0 + i];
  return total + t;
}

}  // namespace qv::index
