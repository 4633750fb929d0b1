/*
 * Tests the text for the state of the search model and the whole `model download` path, from
 * embedder to files on disk. The fixture puts small files on a local server and describes them in
 * its own manifest, and the embedder's load callback fetches them from there. One long test then
 * goes through four stages on the same folder: embeddings off, a cut transfer, a resumed one and a
 * repeat with nothing left to do. Each stage relies on the files and the request log left by the
 * one before.
 */
#include "cli/model.h"

#include <gtest/gtest.h>

#include <map>

#include "base/hash.h"
#include "core/embed/local_embedder.h"
#include "core/embed/model_files.h"
#include "core/support/file_server.h"
#include "core/support/test_model.h"
#include "testing/temp_dir.h"

namespace qv::cli {
namespace {

namespace fs = std::filesystem;
using testing::FileServer;
using testing::read_file;

TEST(ModelStateTest, TheThreeStates) {
  const fs::path folder = "/cache/models";
  EXPECT_EQ(model_state_text(std::nullopt, folder, false), "The search model is on this computer (/cache/models)\n");
  EXPECT_EQ(model_state_text(std::nullopt, folder, true),
            "The search model is on this computer \x1b[90m(/cache/models)\x1b[0m\n");
  // Megabytes are rounded down, so 30,999,999 bytes show as 30. No progress value at all means the
  // model is complete, while a progress of 0 means nothing has been fetched.
  EXPECT_EQ(model_state_text(embed::DownloadProgress{30'999'999, embed::kModelBytes}, folder, true),
            "The search model is partly downloaded (30 of 218 MB). quillvane model download finishes it.\n");
  EXPECT_EQ(model_state_text(embed::DownloadProgress{0, embed::kModelBytes}, folder, true),
            "The search model isn't downloaded yet. The engine fetches it when it first needs it, or run quillvane "
            "model download.\n");
}

// `model download` against a loopback model host that serves a small real model as six files,
// pinned by a manifest of the test's own.
class ModelDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path snapshot = testing::make_test_model(source_.path());
    // config.json is added first and so heads the manifest; the cut transfer below expects to fail
    // on it.
    add("config.json", R"({"hidden_size": 16})");
    add("special_tokens_map.json", "{}");
    add("tokenizer_config.json", R"({"model_max_length": 512})");
    for (auto rel : embed::kModelFiles) add(std::string(rel), read_file(snapshot / rel));
    options_.host = server_.base_url();
    options_.stall_timeout = std::chrono::seconds(1);
  }
  // Manifest, server and bodies_ all get the same content, so size and hash match what is served.
  // The body is moved in the last step because the earlier ones still read it.
  void add(const std::string& path, std::string body) {
    manifest_.files.push_back({path, body.size(), core::sha256_hex(body)});
    server_.serve("/owner/model/resolve/rev1/" + path, body);
    bodies_[path] = std::move(body);
  }
  fs::path models() const { return dir_ / "models"; }

  // A fresh embedder, as each `model download` is a process of its own.
  std::shared_ptr<embed::Embedder> embedder() {
    embed::LocalEmbedderOptions options;
    // The callback reads the manifest and options through `this` when it is called, so the
    // embedder must not be used after the fixture is gone.
    options.load = [this](const fs::path& folder) { return embed::load_model_files(folder, manifest_, options_); };
    return std::make_shared<embed::LocalEmbedder>(models(), options);
  }

  struct Run {
    Outcome outcome;
    std::string out, err;
  };
  // Progress lines are collected in `err` by the reporter's callback, while the closing message is
  // taken from the captured stdout. The captured text can be fetched only after the download
  // returns, so both strings are filled in afterwards.
  Run download(const std::shared_ptr<embed::Embedder>& embedder) {
    std::string err;
    PlainModelReporter reporter(
        false, ByteProgress("Downloading the search model", {}, [&err](std::string_view text) { err += text; }));
    ::testing::internal::CaptureStdout();
    Run run{download_search_model(models(), embedder, reporter), "", ""};
    run.out = ::testing::internal::GetCapturedStdout();
    run.err = std::move(err);
    return run;
  }

  testing::TempDir source_, dir_;
  FileServer server_;
  embed::ModelManifest manifest_{"owner/model", "rev1", {}};
  embed::DownloadOptions options_;
  std::map<std::string, std::string> bodies_;
};

TEST_F(ModelDownloadTest, ShowsProgressResumesAfterACutAndLeavesTheModelInPlace) {
  auto off = download(nullptr);
  ASSERT_FALSE(off.outcome);
  EXPECT_EQ(off.outcome.error().message, "semantic search is off (QUILLVANE_EMBEDDINGS=off, or a build without the model)");
  // With no embedder the command fails before it makes a request.
  EXPECT_TRUE(server_.ranges().empty());

  server_.set_mode(FileServer::Mode::cut_off);
  auto cut = download(embedder());
  ASSERT_FALSE(cut.outcome);
  EXPECT_EQ(cut.outcome.error().message, "downloading the search model");
  EXPECT_EQ(cut.outcome.error().causes,
            std::vector<std::string>{"embedding failed: model download: config.json from " + server_.base_url() +
                                     "/owner/model/resolve/rev1/config.json: Transferred a partial file"});
  // The total is the real model's size, not the sum of the test's small files.
  EXPECT_EQ(cut.err, "Downloading the search model: 0 of 218 MB (0%)\n");
  EXPECT_EQ(cut.out, "");
  // config.json has 19 bytes, so the cut leaves 9 on disk, and the next run has to ask for the
  // range `9-`.
  const std::uint64_t half = bodies_["config.json"].size() / 2;
  EXPECT_EQ(embed::find_model_files(models()), (embed::DownloadProgress{half, embed::kModelBytes}));

  server_.set_mode(FileServer::Mode::normal);
  auto resumed = download(embedder());
  ASSERT_TRUE(resumed.outcome) << resumed.outcome.error().causes.at(0);
  EXPECT_EQ(resumed.err,
            "Downloading the search model: 0 of 218 MB (0%)\n"
            "Downloading the search model: 218 of 218 MB (100%)\n");
  EXPECT_EQ(resumed.out, "The search model is ready (" + models().string() + ")\n");
  // Entry 0 is the request that was cut; entry 1 is the first of the resumed run and must start
  // where the partial file ends.
  EXPECT_EQ(server_.ranges().at(1), std::to_string(half) + "-");
  EXPECT_EQ(embed::find_model_files(models()), std::nullopt);
  const auto snapshot = embed::find_snapshot(models());
  ASSERT_TRUE(snapshot);
  for (const auto& [path, body] : bodies_) EXPECT_EQ(read_file(*snapshot / path), body) << path;

  // Complete: nothing is loaded or fetched, whatever the embedder setting.
  const auto requests = server_.ranges().size();
  auto again = download(nullptr);
  ASSERT_TRUE(again.outcome);
  EXPECT_EQ(again.out, "The search model is on this computer already.\n");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(server_.ranges().size(), requests);
}

}  // namespace
}  // namespace qv::cli
