#include "core/embed/embedder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "core/embed/model_files.h"
#include "testing/temp_dir.h"

namespace qv::embed {
namespace {

// Sets or clears environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  void set(const char* name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(EmbedderTest, EmbeddingsSwitch) {
  struct Case {
    std::optional<std::string> value;
    bool embedder;
  };
  const Case cases[] = {{"off", false}, {"OFF", false}, {"oFf", false}, {std::nullopt, true}, {" off", true},
                        {"off ", true}, {"0", true},    {"false", true}, {"", true}};
  ScopedEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    env.set("QUILLVANE_EMBEDDINGS", c.value);
    EXPECT_EQ(embedder_from_env() != nullptr, c.embedder);
  }
}

TEST(EmbedderTest, ModelFolder) {
  ScopedEnv env;
  env.set("QUILLVANE_MODEL_DIR", "");
  EXPECT_EQ(model_dir(), "");
  env.set("QUILLVANE_MODEL_DIR", "relative/models");
  EXPECT_EQ(model_dir(), "relative/models");
  env.set("QUILLVANE_MODEL_DIR", std::nullopt);
  env.set("XDG_CACHE_HOME", "/cache");
  EXPECT_EQ(model_dir(), "/cache/quillvane/models");
  env.set("XDG_CACHE_HOME", "");
  env.set("HOME", "/home/someone");
  EXPECT_EQ(model_dir(), "/home/someone/.cache/quillvane/models");
}

TEST(EmbedderTest, FindModelFiles) {
  testing::TempDir dir;
  const std::string repo = std::string(kRepoFolder) + "/";
  EXPECT_EQ(find_model_files(dir.path()), (DownloadProgress{0, 218'727'651}));

  // Blobs: every regular file counts with its size, folders and links count nothing.
  dir.write(repo + "blobs/a", std::string(10, 'a'));
  dir.write(repo + "blobs/b.incomplete", std::string(20, 'b'));
  std::filesystem::create_directories(dir / (repo + "blobs/sub"));
  std::filesystem::create_symlink(dir / (repo + "blobs/a"), dir / (repo + "blobs/link"));
  // A revision without the data file is not the model.
  dir.write(repo + "snapshots/r1/onnx/model_q4.onnx", "x");
  dir.write(repo + "snapshots/r1/tokenizer.json", "x");
  EXPECT_EQ(find_model_files(dir.path()), (DownloadProgress{30, 218'727'651}));

  // One complete revision among incomplete ones is enough; its files may be links to blobs.
  for (auto rel : kModelFiles) {
    auto link = dir / (repo + "snapshots/r2/" + std::string(rel));
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(dir / (repo + "blobs/a"), link);
  }
  EXPECT_EQ(find_model_files(dir.path()), std::nullopt);
  EXPECT_EQ(find_snapshot(dir.path()), dir / (repo + "snapshots/r2"));
}

TEST(EmbedderTest, DotProduct) {
  EXPECT_EQ(index::dot({}, {}), 0.0f);
  std::vector<float> a(9), b(9);
  for (int i = 0; i < 9; ++i) {
    a[i] = 0.5f + static_cast<float>(i);
    b[i] = 1.0f / static_cast<float>(i + 1);
  }
  float lanes[8];
  for (int k = 0; k < 8; ++k) lanes[k] = a[k] * b[k];
  float expected = ((((((lanes[0] + lanes[1]) + lanes[2]) + lanes[3]) + lanes[4]) + lanes[5]) + lanes[6]) + lanes[7];
  expected += a[8] * b[8];
  EXPECT_EQ(index::dot(a, b), expected);
  // Tails of unequal lengths: only the shorter tail counts.
  std::vector<float> c = {1, 1, 1, 1, 1, 1, 1, 1, 2, 3}, d = {1, 1, 1, 1, 1, 1, 1, 1, 5};
  EXPECT_EQ(index::dot(c, d), 18.0f);
}

}  // namespace
}  // namespace qv::embed
