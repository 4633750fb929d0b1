/*
 * Tests where the speech model is looked for, which model is expected, and how it is downloaded. A
 * local FileServer plays the model host and records the range of each request it gets, so the
 * number of entries in ranges() tells whether the network was used at all. Downloads go to a .part
 * file beside the target, which takes the target's place only when size and SHA-256 match. Each
 * failure test therefore looks at three things: the message, the files left behind and the
 * requests made.
 */
#include "dictation/model.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "base/hash.h"
#include "core/support/file_server.h"
#include "platform/unique_fd.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace qv::dictation {
namespace {

namespace fs = std::filesystem;

// The path download_model asks for below the base address. The server has to serve exactly this
// one, or the download ends in a 404.
const std::string kPath = "/ggerganov/whisper.cpp/resolve/main/ggml-small.en-q5_1.bin";

// A stand-in for the pinned model: the same name, a small body of its own.
struct SmallModel {
  // The order of these members matters: digest is computed from body, and file takes the size and
  // digest of both, so body has to be initialised first.
  std::string body = std::string(300'000, 'w');
  std::string digest = core::sha256_hex(body);
  ModelFile file{std::string(kModelFile), body.size(), digest};
};

// Keeps only the nine permission bits, so the result compares directly with values such as 0600.
unsigned mode_of(const fs::path& path) {
  // Zeroed first, so a path that does not exist gives 0, which matches none of the modes expected
  // here.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(DictationModel, WhereTheModelLies) {
  testing::TempDir dir;
  {
    // Unset explicitly, so that a model chosen in the environment of whoever runs the tests cannot
    // change the result.
    testing::ScopedEnv env({{"QUILLVANE_WHISPER_MODEL", std::nullopt}});
    auto model = model_path(dir / "models");
    EXPECT_EQ(model.path, dir / "models/ggml-small.en-q5_1.bin");
    EXPECT_FALSE(model.present);
    // The default file has to have the pinned size to count as present; these 9 bytes stand for an
    // interrupted copy.
    dir.write("models/ggml-small.en-q5_1.bin", "cut short");  // not the pinned size: not installed
    EXPECT_FALSE(model_path(dir / "models").present);
    fs::remove(dir / "models/ggml-small.en-q5_1.bin");
    fs::create_directories(dir / "models/ggml-small.en-q5_1.bin");  // a folder is no model
    EXPECT_FALSE(model_path(dir / "models").present);
  }
  dir.write("mine.bin", "x");
  {
    testing::ScopedEnv env({{"QUILLVANE_WHISPER_MODEL", (dir / "mine.bin").string()}});
    auto chosen = model_path(dir / "models");
    EXPECT_EQ(chosen.path, dir / "mine.bin");
    EXPECT_TRUE(chosen.present);  // a model of the user's own choosing, whatever its size
  }
  testing::ScopedEnv empty({{"QUILLVANE_WHISPER_MODEL", ""}});
  EXPECT_FALSE(model_path(dir / "models").present);
}

TEST(DictationModel, OnlyATestHostMayAnnounceAnotherModel) {
  // The pin is a size and a digest with a colon between them, so 5:abc means 5 bytes and the
  // digest abc. It stays set for the whole test; only the address passed in decides whether it is
  // used.
  testing::ScopedEnv env({{"QUILLVANE_SPEECH_MODEL_PIN", "5:abc"}});
  // For the public host the variable is ignored and the built-in size and digest hold, so the
  // environment cannot swap the model that users download.
  const ModelFile pinned = speech_model("https://huggingface.co");
  EXPECT_EQ(pinned.name, "ggml-small.en-q5_1.bin");
  EXPECT_EQ(pinned.bytes, 190'098'681U);
  EXPECT_EQ(pinned.sha256, "bfdff4894dcb76bbf647d56263ea2a96645423f1669176f4844a1bf8e478ad30");
  EXPECT_EQ(speech_model("http://127.0.0.1:8000").bytes, 5U);
  EXPECT_EQ(speech_model("http://127.0.0.1:8000").sha256, "abc");
  EXPECT_EQ(speech_model("https://127.0.0.1:8000").bytes, 190'098'681U);  // not a test host's address
}

TEST(DictationModel, DownloadsThroughAPrivatePartialFile) {
  testing::TempDir dir;
  testing::FileServer server;
  SmallModel model;
  server.serve(kPath, model.body);
  // An older model beside the new one, which a finished download removes.
  dir.write("models/ggml-base-q5_1.bin", "old");
  // Opened up on purpose: download_model has to tighten a folder that already exists, not only
  // those it creates.
  fs::permissions(dir / "models", fs::perms(0755));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  auto done = download_model(dir / "models", dir / "models/ggml-small.en-q5_1.bin",
                             [&](std::uint64_t got, std::uint64_t of) { reports.emplace_back(got, of); },
                             server.base_url(), model.file);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(dir.read("models/ggml-small.en-q5_1.bin"), model.body);
  EXPECT_FALSE(fs::exists(dir / "models/ggml-small.en-q5_1.part"));
  EXPECT_FALSE(fs::exists(dir / "models/ggml-base-q5_1.bin"));
  EXPECT_EQ(mode_of(dir / "models"), 0700U);
  EXPECT_EQ(mode_of(dir / "models/ggml-small.en-q5_1.bin"), 0600U);
  ASSERT_FALSE(reports.empty());
  // Progress ends with a full report, so a progress bar reaches its end.
  EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{300'000}, std::uint64_t{300'000}));

  // Installed: no request at all, and no progress.
  reports.clear();
  ASSERT_TRUE(download_model(dir / "models", dir / "models/ggml-small.en-q5_1.bin",
                             [&](std::uint64_t got, std::uint64_t of) { reports.emplace_back(got, of); },
                             server.base_url(), model.file));
  // Still the one request of the first download. The installed file was accepted as it is.
  EXPECT_EQ(server.ranges().size(), 1U);
  EXPECT_TRUE(reports.empty());
}

TEST(DictationModel, MakesMissingFoldersPrivate) {
  testing::TempDir dir;
  testing::FileServer server;
  SmallModel model;
  server.serve(kPath, model.body);
  // The target lies outside the models folder and two levels are missing. Both have to be created
  // private, not just the innermost one. The empty progress callback is allowed.
  const fs::path target = dir / "a/b/mine.bin";
  ASSERT_TRUE(download_model(dir / "models", target, {}, server.base_url(), model.file));
  EXPECT_EQ(dir.read("a/b/mine.bin"), model.body);
  EXPECT_EQ(mode_of(dir / "a"), 0700U);
  EXPECT_EQ(mode_of(dir / "a/b"), 0700U);
}

TEST(DictationModel, OnlyThePinnedFileIsInstalled) {
  struct Case {
    const char* name;
    std::string served;       // "" serves nothing (404)
    std::string existing;     // a file already at the target, "" for none
    std::string message;
    bool partial_stays;
  };
  SmallModel model;
  std::string damaged = model.body;
  // One changed byte keeps the size right, so only the digest can give it away.
  damaged[123] = 'x';
  // The size is judged before the digest: the short and long bodies would fail the digest too, but
  // their messages give the byte counts. A single byte too many, 300,001, is already refused.
  const Case cases[] = {
      {"short body", model.body.substr(0, 200'000), "", "the download stopped early (200000 of 300000 bytes)", false},
      {"long body", model.body + "w", "", "the download stopped early (300001 of 300000 bytes)", false},
      {"wrong digest", damaged, "", "the downloaded speech model is damaged (its SHA-256 doesn't match)", false},
      {"not on the host", "", "", "couldn't reach the model server", false},
      {"a damaged file of the right size is fetched again", damaged, damaged,
       "the downloaded speech model is damaged (its SHA-256 doesn't match)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::FileServer server;
    if (!c.served.empty()) server.serve(kPath, c.served);
    const fs::path target = dir / "models/ggml-small.en-q5_1.bin";
    if (!c.existing.empty()) dir.write("models/ggml-small.en-q5_1.bin", c.existing);
    auto done = download_model(dir / "models", target, {}, server.base_url(), model.file);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, c.message);
    // One request even for the damaged file already in place: its right size does not pass for
    // installed, and a failed download is not tried again.
    EXPECT_EQ(server.ranges().size(), 1U);
    EXPECT_EQ(fs::exists(dir / "models/ggml-small.en-q5_1.part"), c.partial_stays);
    // A failed download leaves the target as it was: an existing file stays, damaged or not, and
    // no new one appears.
    EXPECT_EQ(fs::exists(target), !c.existing.empty());
  }
}

TEST(DictationModel, Failures) {
  testing::TempDir dir;
  testing::FileServer server;
  SmallModel model;
  const fs::path target = dir / "models/ggml-small.en-q5_1.bin";

  // Nothing is served yet, so this request meets a 404. The order of the steps in this test
  // matters, since they share one folder and one server.
  auto missing = download_model(dir / "models", target, {}, server.base_url(), model.file);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "couldn't reach the model server");
  EXPECT_EQ(missing.error().causes, (std::vector<std::string>{"HTTP response code said error"}));

  // Plain http is accepted for this machine only. The cause shows that the address was turned
  // down, not that a connection failed.
  auto refused = download_model(dir / "models", target, {}, "http://example.com", model.file);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "couldn't reach the model server");
  EXPECT_EQ(refused.error().causes,
            (std::vector<std::string>{
                "model download: refusing \"http://example.com/\": only https, or http to this machine"}));

  // Cut off: the partial file stays; the next download empties it and starts from byte 0.
  server.serve(kPath, model.body);
  // A connection that breaks is treated differently from a complete answer of the wrong size: here
  // the partial file stays, while in the table above it is deleted.
  server.set_mode(testing::FileServer::Mode::cut_off);
  auto cut = download_model(dir / "models", target, {}, server.base_url(), model.file);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "the download was interrupted");
  EXPECT_TRUE(fs::exists(dir / "models/ggml-small.en-q5_1.part"));
  EXPECT_FALSE(fs::exists(target));
  server.set_mode(testing::FileServer::Mode::normal);
  ASSERT_TRUE(download_model(dir / "models", target, {}, server.base_url(), model.file));
  EXPECT_EQ(dir.read("models/ggml-small.en-q5_1.bin"), model.body);
  // An empty entry is a request without a range. No attempt asks to resume, not even the one that
  // found a partial file.
  for (const auto& range : server.ranges()) EXPECT_EQ(range, "");

  // The last path needs its own check: the parent of / is / itself, so testing for an empty parent
  // would let it through.
  for (const char* no_folder : {"model.bin", "", "/"}) {
    auto done = download_model(dir / "models", no_folder, {}, server.base_url(), model.file);
    ASSERT_FALSE(done) << no_folder;
    EXPECT_EQ(done.error().message, "model path has no folder");
  }
}

TEST(DictationModel, NeverWritesThroughALinkedPartialFile) {
  testing::TempDir dir;
  testing::FileServer server;
  SmallModel model;
  server.serve(kPath, model.body);
  dir.write("elsewhere.txt", "keep me");
  fs::create_directories(dir / "models");
  // The link sits where the partial file would be created. Following it would empty or overwrite
  // elsewhere.txt.
  fs::create_symlink(dir / "elsewhere.txt", dir / "models/ggml-small.en-q5_1.part");
  auto done = download_model(dir / "models", dir / "models/ggml-small.en-q5_1.bin", {}, server.base_url(), model.file);
  ASSERT_FALSE(done);
  EXPECT_EQ(dir.read("elsewhere.txt"), "keep me");
  EXPECT_FALSE(fs::exists(dir / "models/ggml-small.en-q5_1.bin"));
  // The partial file is opened before the host is asked, so the refusal costs no request.
  EXPECT_TRUE(server.ranges().empty());
}

TEST(DictationModel, RefusesASecondDownloadOfTheSameModel) {
  testing::TempDir dir;
  testing::FileServer server;
  SmallModel model;
  server.serve(kPath, model.body);
  fs::create_directories(dir / "models");
  // Another download holds the partial file.
  platform::UniqueFd running(::open((dir / "models/ggml-small.en-q5_1.part").c_str(), O_WRONLY | O_CREAT, 0600));
  ASSERT_TRUE(running);
  // A flock belongs to the open file, not to the process, so this descriptor shuts out the one
  // download_model opens even within a single process. LOCK_NB makes a failure show at once
  // instead of hanging the test.
  ASSERT_EQ(::flock(running.get(), LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(::write(running.get(), "half", 4), 4);
  auto second = download_model(dir / "models", dir / "models/ggml-small.en-q5_1.bin", {}, server.base_url(), model.file);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "the speech model is already being downloaded");
  // The second download must not empty the file before it holds the lock, or it would destroy what
  // the first has written.
  EXPECT_EQ(dir.read("models/ggml-small.en-q5_1.part"), "half");  // left to the one writing it
  EXPECT_TRUE(server.ranges().empty());

  // Closing the descriptor releases the lock. The half-written file is still there, and the next
  // download starts it afresh: had it appended, size and digest would not match.
  running.reset();
  ASSERT_TRUE(download_model(dir / "models", dir / "models/ggml-small.en-q5_1.bin", {}, server.base_url(), model.file));
}

}  // namespace
}  // namespace qv::dictation
