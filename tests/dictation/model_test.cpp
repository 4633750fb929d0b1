#include "dictation/model.h"

#include <gtest/gtest.h>

#include "core/support/file_server.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::dictation {
namespace {

namespace fs = std::filesystem;

const std::string kPath = "/ggerganov/whisper.cpp/resolve/main/ggml-small.en-q5_1.bin";

TEST(DictationModel, WhereTheModelLies) {
  testing::TempDir dir;
  {
    testing::ScopedEnv env({{"QUILLVANE_WHISPER_MODEL", std::nullopt}});
    auto model = model_path(dir / "models");
    EXPECT_EQ(model.path, dir / "models/ggml-small.en-q5_1.bin");
    EXPECT_FALSE(model.present);
    fs::create_directories(dir / "models/ggml-small.en-q5_1.bin");  // a folder is no model
    EXPECT_FALSE(model_path(dir / "models").present);
  }
  dir.write("mine.bin", "x");
  testing::ScopedEnv env({{"QUILLVANE_WHISPER_MODEL", (dir / "mine.bin").string()}});
  auto chosen = model_path(dir / "models");
  EXPECT_EQ(chosen.path, dir / "mine.bin");
  EXPECT_TRUE(chosen.present);
}

TEST(DictationModel, DownloadsThroughAPartialFile) {
  testing::TempDir dir;
  testing::FileServer server;
  const std::string body(300'000, 'w');
  server.serve(kPath, body);
  dir.write("models/ggml-base-q5_1.bin", "old");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  auto done = download_model(dir / "models", dir / "models/ggml-small.en-q5_1.bin",
                             [&](std::uint64_t got, std::uint64_t of) { reports.emplace_back(got, of); },
                             server.base_url());
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(dir.read("models/ggml-small.en-q5_1.bin"), body);
  EXPECT_FALSE(fs::exists(dir / "models/ggml-small.en-q5_1.part"));
  EXPECT_FALSE(fs::exists(dir / "models/ggml-base-q5_1.bin"));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{300'000}, std::uint64_t{300'000}));
}

TEST(DictationModel, Failures) {
  testing::TempDir dir;
  testing::FileServer server;
  const fs::path model = dir / "models/ggml-small.en-q5_1.bin";

  auto missing = download_model(dir / "models", model, {}, server.base_url());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "couldn't reach the model server");
  EXPECT_EQ(missing.error().causes, (std::vector<std::string>{"HTTP response code said error"}));

  auto refused = download_model(dir / "models", model, {}, "http://example.com");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "couldn't reach the model server");
  EXPECT_EQ(refused.error().causes,
            (std::vector<std::string>{
                "model download: refusing \"http://example.com/\": only https, or http to this machine"}));

  server.serve(kPath, std::string(200'000, 'w'));
  server.set_mode(testing::FileServer::Mode::cut_off);
  auto cut = download_model(dir / "models", model, {}, server.base_url());
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "the download was interrupted");
  EXPECT_TRUE(fs::exists(dir / "models/ggml-small.en-q5_1.part"));
  EXPECT_FALSE(fs::exists(model));

  auto no_folder = download_model(dir / "models", "model.bin", {}, server.base_url());
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message, "model path has no folder");
}

}  // namespace
}  // namespace qv::dictation
