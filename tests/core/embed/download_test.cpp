#include "core/embed/download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>

#include "base/hash.h"
#include "core/embed/local_embedder.h"
#include "core/embed/model_files.h"
#include "core/support/file_server.h"
#include "core/support/test_model.h"
#include "testing/temp_dir.h"

namespace qv::embed {
namespace {

namespace fs = std::filesystem;
using testing::FileServer;
using testing::read_file;

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    add("onnx/model_q4.onnx", std::string(3000, 'g'));
    add("onnx/model_q4.onnx_data", std::string(5000, 'd'));
    add("tokenizer.json", "{\"model\": {}}");
    options_.host = server_.base_url();
    options_.stall_timeout = std::chrono::seconds(1);
    options_.connect_timeout = std::chrono::seconds(5);
  }
  void add(const std::string& path, std::string body) {
    manifest_.files.push_back({path, body.size(), core::sha256_hex(body)});
    server_.serve("/owner/model/resolve/rev1/" + path, body);
    bodies_[path] = std::move(body);
  }
  fs::path repo() const { return dir_ / std::string(kRepoFolder); }
  fs::path blob(const std::string& path) const {
    for (const auto& f : manifest_.files) {
      if (f.path == path) return repo() / "blobs" / f.sha256;
    }
    return {};
  }

  testing::TempDir dir_;
  FileServer server_;
  ModelManifest manifest_{"owner/model", "rev1", {}};
  DownloadOptions options_;
  std::map<std::string, std::string> bodies_;
};

TEST_F(DownloadTest, FetchesVerifiesAndLinksEveryFile) {
  ASSERT_TRUE(download_model(dir_.path(), manifest_, options_));
  auto snapshot = find_snapshot(dir_.path());
  ASSERT_EQ(snapshot, repo() / "snapshots" / "rev1");
  for (const auto& [path, body] : bodies_) {
    EXPECT_EQ(read_file(*snapshot / path), body);
    EXPECT_TRUE(fs::is_symlink(*snapshot / path));
    EXPECT_EQ(read_file(blob(path)), body);
  }
  EXPECT_EQ(find_model_files(dir_.path()), std::nullopt);
  // A complete snapshot needs nothing from the host.
  auto requests = server_.ranges().size();
  ASSERT_TRUE(download_model(dir_.path(), manifest_, options_));
  EXPECT_EQ(server_.ranges().size(), requests);
}

TEST_F(DownloadTest, ResumesAnInterruptedFile) {
  server_.set_mode(FileServer::Mode::cut_off);
  auto first = download_model(dir_.path(), manifest_, options_);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "embedding failed: model download: onnx/model_q4.onnx from " + server_.base_url() +
                                         "/owner/model/resolve/rev1/onnx/model_q4.onnx: Transferred a partial file");
  fs::path partial = blob("onnx/model_q4.onnx");
  partial += ".incomplete";
  EXPECT_EQ(fs::file_size(partial), 1500u);
  // The partial file counts as progress.
  EXPECT_EQ(find_model_files(dir_.path()), (DownloadProgress{1500, kModelBytes}));

  server_.set_mode(FileServer::Mode::normal);
  ASSERT_TRUE(download_model(dir_.path(), manifest_, options_));
  EXPECT_EQ(server_.ranges()[1], "1500-");
  EXPECT_EQ(read_file(repo() / "snapshots/rev1/onnx/model_q4.onnx"), bodies_["onnx/model_q4.onnx"]);
  EXPECT_FALSE(fs::exists(partial));
}

TEST_F(DownloadTest, HostWithoutRangesStartsTheFileAgain) {
  server_.set_mode(FileServer::Mode::cut_off);
  ASSERT_FALSE(download_model(dir_.path(), manifest_, options_));
  server_.set_mode(FileServer::Mode::ignore_range);
  ASSERT_TRUE(download_model(dir_.path(), manifest_, options_));
  EXPECT_EQ(read_file(repo() / "snapshots/rev1/onnx/model_q4.onnx"), bodies_["onnx/model_q4.onnx"]);
}

TEST_F(DownloadTest, WrongDigestInstallsNothingAndIsNotFetchedAgain) {
  manifest_.files[2].sha256 = std::string(64, '0');
  const fs::path partial = repo() / "blobs" / (std::string(64, '0') + ".incomplete");
  const std::string line = "embedding failed: model download: tokenizer.json from " + server_.base_url() +
                           "/owner/model/resolve/rev1/tokenizer.json: checksum mismatch (kept as " + partial.string() +
                           "; delete it to fetch the file again)";
  auto r = download_model(dir_.path(), manifest_, options_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), line);
  EXPECT_FALSE(fs::exists(repo() / "snapshots/rev1/tokenizer.json"));
  EXPECT_EQ(read_file(partial), bodies_["tokenizer.json"]);
  EXPECT_EQ(find_snapshot(dir_.path()), std::nullopt);
  // A wrong pin does not become a download loop: the kept bytes are checked again, not fetched.
  const auto requests = server_.ranges().size();
  r = download_model(dir_.path(), manifest_, options_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), line);
  EXPECT_EQ(server_.ranges().size(), requests);
}

TEST_F(DownloadTest, MissingFileNamesTheStatus) {
  manifest_.files.push_back({"absent.json", 10, std::string(64, 'a')});
  auto r = download_model(dir_.path(), manifest_, options_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "embedding failed: model download: absent.json from " + server_.base_url() +
                                     "/owner/model/resolve/rev1/absent.json: the host answered HTTP 404");
}

// Two downloaders at once (the engine's loader and `quillvane model download`) take turns
// instead of appending to the same partial file.
TEST_F(DownloadTest, ConcurrentDownloadsTakeTurns) {
  auto other = std::async(std::launch::async, [&] { return download_model(dir_.path(), manifest_, options_); });
  auto mine = download_model(dir_.path(), manifest_, options_);
  ASSERT_TRUE(mine) << mine.error().message();
  auto theirs = other.get();
  ASSERT_TRUE(theirs) << theirs.error().message();
  for (const auto& [path, body] : bodies_) EXPECT_EQ(read_file(repo() / "snapshots/rev1" / path), body);
  EXPECT_EQ(server_.ranges().size(), 3u);
}

TEST_F(DownloadTest, StalledHostIsAbandoned) {
  server_.set_mode(FileServer::Mode::stall);
  auto r = download_model(dir_.path(), manifest_, options_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "embedding failed: model download: onnx/model_q4.onnx from " + server_.base_url() +
                                     "/owner/model/resolve/rev1/onnx/model_q4.onnx: Timeout was reached");
}

TEST_F(DownloadTest, OversizedBodyIsRefused) {
  manifest_.files[0].size = 100;
  auto r = download_model(dir_.path(), manifest_, options_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "embedding failed: model download: onnx/model_q4.onnx from " + server_.base_url() +
                                     "/owner/model/resolve/rev1/onnx/model_q4.onnx: the host sent more bytes than the "
                                     "pinned size");
}

TEST_F(DownloadTest, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char* host;
    const char* shown;  // never with a password or a token
  };
  const Case cases[] = {{"http://example.com", "http://example.com/"},
                        {"ftp://127.0.0.1", "ftp://127.0.0.1/"},
                        {"http://10.0.0.1:80", "http://10.0.0.1:80/"},
                        {"file:///etc", "file:///etc"},
                        {"http://user:secret@example.com/mirror?token=abc#x", "http://example.com/mirror"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    DownloadOptions o = options_;
    o.host = c.host;
    auto r = download_model(dir_.path(), manifest_, o);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), std::string("embedding failed: model download: refusing \"") + c.shown +
                                       "\": only https, or http to this machine");
  }
  EXPECT_EQ(server_.ranges().size(), 0u);
}

bool lower_hex(const std::string& text, std::size_t digits) {
  return text.size() == digits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TEST(DownloadPinsTest, TheProductionPins) {
  const ModelManifest& pins = pinned_manifest();
  EXPECT_EQ(pins.repo, kRepoId);
  EXPECT_TRUE(lower_hex(pins.revision, 40)) << pins.revision;
  std::uint64_t total = 0;
  std::set<std::string> paths;
  for (const auto& file : pins.files) {
    SCOPED_TRACE(file.path);
    EXPECT_TRUE(lower_hex(file.sha256, 64)) << file.sha256;
    total += file.size;
    paths.insert(file.path);
  }
  // The whole download is what the progress counts towards, and holds the files the embedder uses.
  EXPECT_EQ(total, kModelBytes);
  EXPECT_EQ(pins.files.size(), 6u);
  for (auto used : kModelFiles) EXPECT_TRUE(paths.contains(std::string(used))) << used;
}

TEST(DownloadPinsTest, UnpinnedManifestIsRefused) {
  testing::TempDir dir;
  auto r = download_model(dir.path(), ModelManifest{"owner/model", "", {}}, DownloadOptions{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "embedding failed: model download: the model files are not pinned in this build");
}

// The whole road: a model folder without the model, the files on the host, the loader.
TEST(DownloadLoadTest, MissingModelIsFetchedThenLoaded) {
  testing::TempDir source, dir;
  auto snapshot = testing::make_test_model(source.path());
  FileServer server;
  ModelManifest manifest{"owner/model", "rev9", {}};
  for (auto rel : kModelFiles) {
    std::string body = read_file(snapshot / rel);
    manifest.files.push_back({std::string(rel), body.size(), core::sha256_hex(body)});
    server.serve("/owner/model/resolve/rev9/" + std::string(rel), std::move(body));
  }
  DownloadOptions options;
  options.host = server.base_url();
  LocalEmbedderOptions embedder_options;
  embedder_options.load = [&](const fs::path& folder) { return load_model_files(folder, manifest, options); };
  LocalEmbedder embedder(dir.path(), embedder_options);
  auto vectors = embedder.embed_documents(std::vector<std::string>{"hello"});
  ASSERT_TRUE(vectors) << vectors.error().message();
  EXPECT_EQ(vectors->at(0).size(), 16u);
  EXPECT_EQ(server.ranges().size(), 3u);
}

}  // namespace
}  // namespace qv::embed
