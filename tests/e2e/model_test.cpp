// `quillvane model` and `quillvane model download` of the real binary, against a loopback model
// host; and a serving session that turns to hybrid search once the model appears in its cache.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/embed/model_files.h"
#include "core/support/file_server.h"
#include "core/support/test_model.h"
#include "e2e/support/run.h"
#include "e2e/support/serve_session.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kRevision = "5090578d9565bb06545b4552f76e6bc2c93e4a66";
constexpr const char* kConfigSha = "6e1f06404b7163e0325ed2ea3e6781cde50f4a50b31780a95ad0d30e8404d77b";
constexpr std::size_t kConfigSize = 1765;  // the first file a download fetches

std::uintmax_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

class ModelCommandTest : public ::testing::Test {
 protected:
  fs::path models() const { return dir_ / "models"; }
  fs::path blobs() const { return models() / std::string(embed::kRepoFolder) / "blobs"; }
  fs::path config_partial() const { return blobs() / (std::string(kConfigSha) + ".incomplete"); }
  std::string config_url() const {
    return server_.base_url() + "/onnx-community/embeddinggemma-300m-ONNX/resolve/" + kRevision + "/config.json";
  }
  std::map<std::string, std::optional<std::string>> env() const {
    return {{"QUILLVANE_MODEL_DIR", models().string()},
            {"QUILLVANE_MODEL_HOST", server_.base_url()},
            {"QUILLVANE_EMBEDDINGS", std::nullopt},
            {"CLICOLOR_FORCE", std::nullopt}};
  }
  RunResult quillvane(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> changes = {}) {
    RunOptions options;
    options.env = env();
    for (auto& [k, v] : changes) options.env[k] = v;
    args.insert(args.begin(), quillvane_binary());
    return run(args, options);
  }

  TempDir dir_;
  FileServer server_;
};

TEST_F(ModelCommandTest, EachStateHasItsText) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> args;
    std::optional<std::string> embeddings;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"empty", [] {}, {"model"}, std::nullopt, 0,
       "The search model isn't downloaded yet. The engine fetches it when it first needs it, or run quillvane model "
       "download.\n",
       ""},
      {"off, in any letter case", [] {}, {"model"}, "OFF", 0, "Semantic search is off: search uses keywords.\n", ""},
      {"download while off", [] {}, {"model", "download"}, "Off", 1, "",
       "Error: semantic search is off (QUILLVANE_EMBEDDINGS=off, or a build without the model)\n"},
      {"partly downloaded",
       [&] {
         fs::create_directories(blobs());
         std::ofstream(blobs() / "0123.incomplete").close();
         fs::resize_file(blobs() / "0123.incomplete", 30'000'000);
       },
       {"model"}, std::nullopt, 0,
       "The search model is partly downloaded (30 of 218 MB). quillvane model download finishes it.\n", ""},
      {"present", [&] { make_test_model(models()); }, {"model"}, std::nullopt, 0,
       "The search model is on this computer (" + models().string() + ")\n", ""},
      {"download when present", [] {}, {"model", "download"}, std::nullopt, 0,
       "The search model is on this computer already.\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    auto r = quillvane(c.args, {{"QUILLVANE_EMBEDDINGS", c.embeddings}});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(server_.ranges().empty());  // nothing of this was a download
}

TEST_F(ModelCommandTest, AWrongFileIsRefusedWithOneClearLine) {
  server_.serve("/onnx-community/embeddinggemma-300m-ONNX/resolve/" + std::string(kRevision) + "/config.json",
                std::string(kConfigSize, 'x'));
  auto r = quillvane({"model", "download"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Downloading the search model: 0 of 218 MB (0%)\n"
                   "Error: downloading the search model\n\nCaused by:\n"
                   "    embedding failed: model download: config.json from " +
                       config_url() + ": checksum mismatch (kept as " + config_partial().string() +
                       "; delete it to fetch the file again)\n");
  EXPECT_EQ(size_or_zero(config_partial()), kConfigSize);
  EXPECT_FALSE(fs::exists(models() / std::string(embed::kRepoFolder) / "snapshots" / kRevision / "config.json"));
}

// On a terminal the progress is one line drawn over itself, ended before the error.
TEST_F(ModelCommandTest, OnATerminalTheProgressIsRedrawnInPlace) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  RunOptions options;
  options.env = env();
  auto r = run({"/usr/bin/script", "-qec", quillvane_binary() + " model download", "/dev/null"}, options);
  EXPECT_NE(r.out.find("\rDownloading the search model  ░░░░"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  0 of 218 MB  0%\x1b[K\r\nError: downloading the search model\r\n"), std::string::npos)
      << r.out;
}

TEST_F(ModelCommandTest, CtrlCLeavesThePartialFileForTheNextTry) {
  server_.serve("/onnx-community/embeddinggemma-300m-ONNX/resolve/" + std::string(kRevision) + "/config.json",
                std::string(kConfigSize, 'x'));
  server_.set_mode(FileServer::Mode::stall);  // half the file, then nothing
  auto session = ServeSession::start(quillvane_binary(), {"model", "download"}, env(), dir_ / "download.err");
  ASSERT_TRUE(session);
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (size_or_zero(config_partial()) < kConfigSize / 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(size_or_zero(config_partial()), kConfigSize / 2);
  ASSERT_EQ(::kill(session->pid(), SIGINT), 0);
  EXPECT_EQ(session->finish(10s), 130);
  EXPECT_EQ(read_file(dir_ / "download.err"), "Downloading the search model: 0 of 218 MB (0%)\n");
  EXPECT_EQ(size_or_zero(config_partial()), kConfigSize / 2);

  // The next try asks only for the rest.
  server_.set_mode(FileServer::Mode::normal);
  EXPECT_EQ(quillvane({"model", "download"}).status, 1);  // the served bytes are not the pinned ones
  EXPECT_EQ(server_.ranges().back(), std::to_string(kConfigSize / 2) + "-");
}

// A session that started without the model searches by keywords; once the model files are in
// the cache, the running engine notices them, embeds the notes, and search turns hybrid.
TEST(ModelAppears, ARunningSessionTurnsToHybridSearch) {
  TempDir dir, stage;
  const fs::path built = make_test_model(stage.path());
  fs::create_directories(dir / "data/host.log");  // no host can start: the session serves in-process
  const std::map<std::string, std::optional<std::string>> env = {
      {"HOME", (dir / "home").string()},
      {"QUILLVANE_CONFIG_DIR", (dir / "config").string()},
      {"QUILLVANE_DATA_DIR", (dir / "data").string()},
      {"QUILLVANE_CORTEX", std::nullopt},
      {"QUILLVANE_EMBEDDINGS", std::nullopt},
      {"QUILLVANE_NO_UPDATE_CHECK", "1"},
      {"QUILLVANE_MODEL_DIR", (dir / "models").string()},
      {"QUILLVANE_MODEL_HOST", "http://127.0.0.1:1"}};
  auto session = ServeSession::start(quillvane_binary(), {"mcp", "serve", "--cortex", (dir / "cortex").string()}, env,
                                     dir / "serve.err");
  ASSERT_TRUE(session);
  ASSERT_TRUE(session->initialize(30s)) << read_file(dir / "serve.err");
  auto wrote = session->call("write_memory",
                             {{"title", "Sourdough starter"},
                              {"content", "Feed the sourdough starter with rye flour every morning."}},
                             30s);
  ASSERT_TRUE(wrote && wrote->contains("result")) << (wrote ? wrote->dump() : "no answer");

  // The largest semantic part (in size) among the hits of a search for the note: 0 for hits
  // found by keywords alone.
  auto semantic = [&]() -> std::optional<double> {
    auto reply = session->call("search_memory", {{"query", "sourdough starter"}}, 30s);
    if (!reply || !reply->contains("result")) return std::nullopt;
    auto hits = nlohmann::json::parse(reply->at("result").at("content").at(0).value("text", ""), nullptr, false);
    if (!hits.is_array() || hits.empty()) return std::nullopt;
    double best = 0;
    for (const auto& hit : hits) best = std::max(best, std::abs(hit.at("breakdown").at("semantic").get<double>()));
    return best;
  };
  EXPECT_EQ(semantic(), 0.0);
  // Without a model nothing has loaded ONNX Runtime.
  auto runtime_loaded = [&] {
    return read_file(fs::path("/proc") / std::to_string(session->pid()) / "maps").find("libonnxruntime") !=
           std::string::npos;
  };
  EXPECT_FALSE(runtime_loaded());

  // The stand-in model arrives while the session runs (the worker's own check for it, without a
  // write to wake it, is tested with the worker), the way a finished download leaves it: the
  // contents in blobs/, then the snapshot, whole, in one rename.
  const fs::path repo = dir / "models" / std::string(embed::kRepoFolder);
  fs::create_directories(repo / "blobs");
  fs::create_directories(repo / "snapshots");
  for (const auto& blob : fs::directory_iterator(stage / std::string(embed::kRepoFolder) / "blobs"))
    fs::copy_file(blob.path(), repo / "blobs" / blob.path().filename());
  fs::rename(built, repo / "snapshots" / built.filename());

  std::optional<double> found;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until) {
    found = semantic();
    if (found && *found > 0) break;
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(found && *found > 0) << read_file(dir / "serve.err");
  EXPECT_TRUE(runtime_loaded());
  EXPECT_EQ(session->finish(30s), 0);
}

}  // namespace
}  // namespace qv::testing
